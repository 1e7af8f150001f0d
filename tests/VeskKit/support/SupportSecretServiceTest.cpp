// The tokens in a real Secret Service: a keyring daemon on a private session
// bus, with home and XDG folders of its own, so the user's keyring is never
// touched. The checks run in child processes of this test program (the
// DISABLED_ tests below, started with PV_SECRET_STEP set), because whether a
// service answers is learnt once per process.
#include "SecretServiceStore.h"

#include "SupportTestKit.h"

#include "support/SupportStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using nlohmann::json;

namespace {

// The id and token are shared through constants because parent and child run as separate
// processes. The store file and the keyring are the only other state they share.
const QString kTicket = QStringLiteral("t-real-1");
// Every kind of character a token may hold: letters, digits and punctuation.
const QString kToken = QStringLiteral("tok-!~\"\\-1");

// Each child test skips unless this variable names its step. Running the suite with disabled tests
// included therefore still does nothing in the parent.
bool isChildStep(const char* step)
{
    return qgetenv("PV_SECRET_STEP") == step;
}

// Folders of the child's own; nothing of the user's environment but PATH.
class PrivateSession {
public:
    // QTemporaryDir deletes the whole tree when the session ends. The XDG base directory
    // specification requires the runtime folder to be accessible only by its owner, hence mode
    // 0700.
    PrivateSession()
    {
        for (const char* name : {"home", "data", "config", "cache", "runtime"})
            QDir().mkpath(m_root.filePath(QString::fromLatin1(name)));
        ::chmod(QFile::encodeName(m_root.filePath(QStringLiteral("runtime"))).constData(), 0700);
    }

    // The environment starts empty instead of copying the caller's, so DBUS_SESSION_BUS_ADDRESS is
    // not passed on. As a result, the "nobus" child finds no session bus, and the keyring child
    // sees only the bus that dbus-run-session creates. The offscreen platform lets the children
    // run without a display.
    QProcessEnvironment environment(const char* step) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PV_SECRET_STEP"), QString::fromLatin1(step));
        return env;
    }

    // This is where the child's SupportStore file lands under the private XDG_DATA_HOME, so the
    // parent can inspect it after the child has exited.
    QString storeFile() const { return m_root.filePath(QStringLiteral("data/quenlaris/Support/PELL.json")); }

private:
    QTemporaryDir m_root;
};

// Running one disabled test requires both flags: the filter selects it, and
// --gtest_also_run_disabled_tests lets it run at all.
QStringList childArguments(const char* test)
{
    return {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=DISABLED_SupportSecretServiceChild.") + QString::fromLatin1(test)};
}

}  // namespace

// dbus-run-session starts a private bus and runs sh -c with the script. The extra arguments become
// $0 "sh", $1 (the daemon) and $2 (this test binary). The script polls NameHasOwner up to 100
// times at 0.1 s intervals, which is about 10 seconds. If the name never appears, it exits with 3.
// Otherwise it runs Save and then Find, and any failure turns its status into 1.
TEST(SupportSecretService, AHeadlessKeyringTakesTheTokenAndANewProcessFindsIt)
{
    const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (runSession.isEmpty() || keyring.isEmpty() || send.isEmpty())
        GTEST_SKIP() << "needs dbus-run-session, dbus-send and gnome-keyring-daemon (scripts/bootstrap installs "
                        "dbus-daemon, dbus-bin and gnome-keyring)";

    PrivateSession session;
    // The keyring's login collection is made and unlocked with an empty
    // password (one empty line: with no line at all the daemon makes no
    // collection and would ask through a prompt); the children start once it
    // owns the service's name.
    const QString script = QStringLiteral(R"(
printf '
' | "$1" --unlock --components=secrets --foreground >"$HOME/keyring.log" 2>&1 &
keyring=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then kill "$keyring"; wait "$keyring"; echo 'keyring did not start'; cat "$HOME/keyring.log"; exit 3; fi
  sleep 0.1
done
status=0
"$2" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_SupportSecretServiceChild.Save || status=1
PV_SECRET_STEP=find "$2" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_SupportSecretServiceChild.Find || status=1
kill "$keyring"
wait "$keyring"
exit $status
)");
    // The environment sets the step to "save" for the first child. The script overrides it with
    // "find" for the second.
    QProcess run;
    run.setProcessEnvironment(session.environment("save"));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(runSession, {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                           QStringLiteral("sh"), keyring, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(run.waitForStarted(10000));
    // The 120-second limit covers the keyring start and both child runs. If it is exceeded, the
    // output so far is printed.
    ASSERT_TRUE(run.waitForFinished(120000)) << run.readAll().toStdString();
    const QString output = QString::fromLocal8Bit(run.readAll());
    // Exit code 3 comes only from the script's own start-up check, so a keyring that would not
    // start counts as a skip, not a failure.
    if (run.exitCode() == 3)
        GTEST_SKIP() << "the keyring daemon did not come up on a private bus: " << output.toStdString();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    // A child whose test skipped prints "[  PASSED  ] 0 tests", not the "1 test" line. Seeing that
    // line exactly twice proves that Save and Find both ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("[  PASSED  ] 1 test")), 2) << output.toStdString();
}

// Without a bus address the child cannot reach any Secret Service. The parent then reads the
// child's file itself to confirm that the token stayed in it and that the file was kept private.
TEST(SupportSecretService, WithoutASessionBusTheTokensStayInThePrivateFile)
{
    PrivateSession session;
    QProcess run;
    run.setProcessEnvironment(session.environment("nobus"));
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), childArguments("WithoutBus"));
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_EQ(fileJson(session.storeFile())["tickets"][0]["token"], kToken.toStdString());
    EXPECT_EQ(modeOf(session.storeFile()), 0600u);
}

// --- run as children ------------------------------------------------------

TEST(DISABLED_SupportSecretServiceChild, Save)
{
    if (!isChildStep("save"))
        GTEST_SKIP() << "runs as a child of SupportSecretService";
    // No secret store is passed, so this SupportStore uses the system one. The file must keep an
    // empty token field while the system store holds the token under "PELL" and the ticket id.
    ASSERT_TRUE(SecretServiceStore::isAvailable());
    const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
    // The Data fields are, in order, the tickets as id and token pairs, the e-mail address, and
    // the set of seen message ids.
    store.save({{{kTicket, kToken}}, QStringLiteral("a@example.test"), {}});
    const QString file = store.url.toLocalFile();
    EXPECT_EQ(fileJson(file)["tickets"], json::array({{{"id", kTicket.toStdString()}, {"token", ""}}}));
    EXPECT_EQ(SecretStore::system().lookup(QStringLiteral("PELL"), kTicket).secret, kToken);
}

TEST(DISABLED_SupportSecretServiceChild, Find)
{
    if (!isChildStep("find"))
        GTEST_SKIP() << "runs as a child of SupportSecretService";
    // This step runs in a fresh process, so the token can only come from the keyring that the Save
    // step wrote to, not from anything held in memory.
    const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
    EXPECT_EQ(fileJson(store.url.toLocalFile())["tickets"][0]["token"], "");
    // First from the worker pool, as the support window asks, the service's
    // first question included.
    EXPECT_EQ(await(store.findWithToken(kTicket)), (SupportStore::Ref{kTicket, kToken}));
    // Every id in the list comes back in the same order. An id the service does not know, like
    // "other", keeps its empty token.
    EXPECT_EQ(await(store.withTokens({{kTicket, QString()}, {QStringLiteral("other"), QString()}})),
              (QList<SupportStore::Ref>{{kTicket, kToken}, {QStringLiteral("other"), QString()}}));
    const SupportStore::Data data = store.load();
    ASSERT_EQ(data.tickets.size(), 1);
    EXPECT_EQ(data.tickets[0].id, kTicket);
    EXPECT_EQ(data.tickets[0].token, kToken);
    EXPECT_FALSE(SecretStore::system().lookup(QStringLiteral("PELL"), QStringLiteral("other")).secret.has_value());
}

TEST(DISABLED_SupportSecretServiceChild, WithoutBus)
{
    if (!isChildStep("nobus"))
        GTEST_SKIP() << "runs as a child of SupportSecretService";
    // Without a bus the store falls back to the file. The token must read back from it, and the
    // folder holding it must be private.
    EXPECT_FALSE(SecretServiceStore::isAvailable());
    const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")));
    store.save({{{kTicket, kToken}}, QString(), {}});
    EXPECT_EQ(store.load().tickets, (QList<SupportStore::Ref>{{kTicket, kToken}}));
    EXPECT_EQ(modeOf(QFileInfo(store.url.toLocalFile()).absolutePath()), 0700u);
}
