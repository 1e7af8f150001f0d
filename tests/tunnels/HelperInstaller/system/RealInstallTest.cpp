#include "HelperClient.h"
#include "HelperClientTestAccess.h"
#include "HelperInstaller.h"
#include "PrivateSystemPlaces.h"
#include "TestEnv.h"
#include "TunnelManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole suite runs on a machine of its own: /usr/local, /etc, /run and
// /tmp are private copies, the processes live in a PID namespace of their own.
// Nothing the installer writes or starts is seen outside, and no helper of
// another run on this machine is seen here.
const bool inPrivatePlaces = PrivateSystemPlaces::enter();

const QString installedHelper = QString::fromLatin1(HelperInstaller::installedHelperPath);
const QString stagedHelper = installedHelper + QStringLiteral(".new");
const QString installedUnit = QString::fromLatin1(HelperInstaller::installedUnitPath);
const QString pidFile = QString::fromLatin1(HelperInstaller::installedPidFilePath);

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Processes running the installed program (also after it was replaced on
// disk). In the suite's own PID namespace they are all the suite's own.
QList<qint64> daemonPids()
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        exe.remove(QStringLiteral(" (deleted)"));
        if (exe == installedHelper)
            pids.append(pid);
    }
    return pids;
}

std::optional<qint64> pidFromFile()
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = file.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

// Running and not yet ended. Daemons that end become zombies of this process,
// the first of its PID namespace; they go when it ends.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName >= 0 && text.size() > afterName + 2 && text.at(afterName + 2) != 'Z';
}

// Ends one process this suite started: SIGTERM, then SIGKILL.
void stop(qint64 pid)
{
    if (!alive(pid))
        return;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!QTest::qWaitFor([pid] { return !alive(pid); }, 5000)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(QTest::qWaitFor([pid] { return !alive(pid); }, 5000)) << "pid " << pid;
    }
}

// The two ways the installer goes without systemd: the init script where
// update-rc.d is there, start-stop-daemon alone where it is not.
enum class Way { initScript, startStopDaemon };

std::string wayName(const ::testing::TestParamInfo<Way>& info)
{
    return info.param == Way::initScript ? "InitScript" : "StartStopDaemon";
}

class RealInstall : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        if (!inPrivatePlaces)
            GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
        if (::access("/usr/sbin/start-stop-daemon", X_OK) != 0)
            GTEST_SKIP() << "needs start-stop-daemon (dpkg)";
        // /run is empty here, so the installer takes a way without systemd
        // even where systemd runs the machine.
        ASSERT_FALSE(QFileInfo(QStringLiteral("/run/systemd/system")).isDir());
        ASSERT_FALSE(exists(QString::fromLatin1(Framing::socketPath)));
        const QString updateRcD = QStandardPaths::findExecutable(
            QStringLiteral("update-rc.d"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (GetParam() == Way::initScript) {
            if (updateRcD.isEmpty() || !QFileInfo(QStringLiteral("/etc/init.d")).isDir())
                GTEST_SKIP() << "no update-rc.d here: the installer never takes the init script's way";
        } else if (!updateRcD.isEmpty()) {
            // A file that is no program over update-rc.d, in this suite's own
            // mount namespace: the installer's "command -v" does not find it.
            QFile notAProgram(QStringLiteral("/run/not-a-program"));
            ASSERT_TRUE(notAProgram.open(QIODevice::WriteOnly));
            notAProgram.close();
            ASSERT_EQ(
                ::mount("/run/not-a-program", QFile::encodeName(updateRcD).constData(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
            m_hidden = updateRcD;
        }
    }

    void TearDown() override
    {
        // Only what this suite started, by pid; the files go with its places.
        if (m_foreign) {
            m_foreign->kill();
            m_foreign->waitForFinished();
        }
        // The daemon the last install started is the one its pid file names.
        if (const std::optional<qint64> pid = pidFromFile())
            stop(*pid);
        EXPECT_TRUE(daemonPids().isEmpty()) << "a daemon this suite did not record is still running";
        // The places live as long as the program, which may run the next test
        // too: the installer's own removal takes away what it put in place.
        const HelperInstaller::Result removed =
            QCoro::waitFor(HelperInstaller::executePrivileged(HelperInstaller::removeCommand()));
        EXPECT_TRUE(removed.success) << removed.message.value_or(QString()).toStdString();
        EXPECT_FALSE(exists(installedHelper));
        EXPECT_FALSE(exists(QString::fromLatin1(HelperInstaller::installedInitScriptPath)));
        QFile::remove(QString::fromLatin1(Framing::socketPath));
        if (!m_hidden.isEmpty()) {
            EXPECT_EQ(::umount(QFile::encodeName(m_hidden).constData()), 0) << std::strerror(errno);
        }
    }

    // The init script is the installer's own only on its way.
    void expectWay() const
    {
        EXPECT_EQ(exists(QString::fromLatin1(HelperInstaller::installedInitScriptPath)), GetParam() == Way::initScript);
    }

    // Something else at the helper's path in another mount namespace, as the
    // helper of a second test run would be.
    qint64 startForeignHelper()
    {
        EXPECT_TRUE(QDir().mkpath(QString::fromLatin1(HelperInstaller::installedHelperDir)));
        const QString script = QStringLiteral("mount -t tmpfs foreign '%1' && cp /bin/sleep '%2' && exec '%2' 600")
                                   .arg(QString::fromLatin1(HelperInstaller::installedHelperDir), installedHelper);
        QProcess* foreign = new QProcess;
        foreign->start(QStringLiteral("unshare"),
                       {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                        QStringLiteral("/bin/sh"), QStringLiteral("-c"), script});
        EXPECT_TRUE(foreign->waitForStarted());
        const qint64 pid = foreign->processId();
        m_foreign.reset(foreign);
        // Running once its program is the one at the helper's path.
        EXPECT_TRUE(QTest::qWaitFor([pid] { return daemonPids().contains(pid); }, 5000));
        return pid;
    }

    std::unique_ptr<QProcess> m_foreign;
    QString m_hidden;
};

TEST_P(RealInstall, InstallsStartsAndReplacesTheDaemon)
{
    ASSERT_TRUE(HelperInstaller::helperBinaryPath()) << "build com.pellvesk.helper first";
    ScopedXdgHome xdg;
    TunnelManager manager{TunnelManager::Options{}};
    ASSERT_FALSE(manager.helperInstalled());

    QCoro::waitFor(manager.installHelper());
    ASSERT_EQ(manager.errorMessage(), std::nullopt);
    ASSERT_TRUE(manager.helperInstalled());

    struct stat program {};
    ASSERT_EQ(::stat(QFile::encodeName(installedHelper).constData(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0755u);
    EXPECT_EQ(program.st_uid, 0u);
    EXPECT_EQ(program.st_gid, 0u);
    struct stat unit {};
    ASSERT_EQ(::stat(QFile::encodeName(installedUnit).constData(), &unit), 0);
    EXPECT_EQ(unit.st_mode & 07777, 0644u);
    QFile unitFile(installedUnit);
    ASSERT_TRUE(unitFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unitFile.readAll().contains("\nExecStart=" + installedHelper.toUtf8() + " --allow-uid=0\n"));
    EXPECT_FALSE(exists(stagedHelper));
    expectWay();

    HelperRequest status;
    status.command = HelperRequest::Command::status;
    const HelperResponse first = HelperClientTestAccess::sendSync(HelperClient(), status);
    EXPECT_TRUE(first.success) << first.error.value_or("");
    const QList<qint64> before = daemonPids();
    ASSERT_EQ(before.size(), 1);
    // start-stop-daemon wrote the pid file at the start.
    EXPECT_EQ(pidFromFile(), before[0]);

    // Installing again replaces the running daemon by a new one.
    QCoro::waitFor(manager.installHelper());
    ASSERT_EQ(manager.errorMessage(), std::nullopt);
    EXPECT_TRUE(manager.helperInstalled());
    const QList<qint64> after = daemonPids();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], before[0]);
    EXPECT_EQ(pidFromFile(), after[0]);
    const HelperResponse second = HelperClientTestAccess::sendSync(HelperClient(), status);
    EXPECT_TRUE(second.success) << second.error.value_or("");

    // What this way left is read back (the init script, or the command line
    // of the daemon the pid file names), and a further account is added to it.
    EXPECT_EQ(HelperInstaller::installedAllowedUids(), QList<uint>{0});
    const HelperInstaller::Result further =
        QCoro::waitFor(HelperInstaller::executePrivileged(HelperInstaller::installCommand(
            *HelperInstaller::helperBinaryPath(), *HelperInstaller::helperPlistPath(),
            *HelperInstaller::helperInitScriptPath(), HelperInstaller::uidsToAllow({}, 4242))));
    ASSERT_TRUE(further.success) << further.message.value_or(QString()).toStdString();
    // start-stop-daemon writes the pid file before the program is executed.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return HelperClientTestAccess::sendSync(HelperClient(), status).success; }, 5000));
    EXPECT_EQ(HelperInstaller::installedAllowedUids(), (QList<uint>{0, 4242}));
}

// The installer stops the daemon it started, by its pid file: a program at the
// same path that another run started in a mount namespace of its own survives.
TEST_P(RealInstall, ReplacingTheDaemonLeavesAnotherRunsHelperAlone)
{
    ASSERT_TRUE(HelperInstaller::helperBinaryPath()) << "build com.pellvesk.helper first";
    ScopedXdgHome xdg;
    TunnelManager manager{TunnelManager::Options{}};
    QCoro::waitFor(manager.installHelper());
    ASSERT_EQ(manager.errorMessage(), std::nullopt);
    const std::optional<qint64> ours = pidFromFile();
    ASSERT_TRUE(ours);
    expectWay();

    const qint64 foreign = startForeignHelper();
    ASSERT_EQ(daemonPids().size(), 2);

    QCoro::waitFor(manager.installHelper());
    ASSERT_EQ(manager.errorMessage(), std::nullopt);
    EXPECT_TRUE(alive(foreign)) << "the other run's helper was stopped";
    EXPECT_FALSE(alive(*ours));
    const std::optional<qint64> replaced = pidFromFile();
    ASSERT_TRUE(replaced);
    EXPECT_NE(*replaced, *ours);
    EXPECT_EQ(daemonPids().size(), 2);
    const HelperResponse answer =
        HelperClientTestAccess::sendSync(HelperClient(), {HelperRequest::Command::status, {}, {}});
    EXPECT_TRUE(answer.success) << answer.error.value_or("");
}

INSTANTIATE_TEST_SUITE_P(WithoutSystemd, RealInstall, ::testing::Values(Way::initScript, Way::startStopDaemon),
                         wayName);

}  // namespace
