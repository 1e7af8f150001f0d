/*
 * Tests two parts of the update package: PackageArchive::linkStaysInside, which decides whether a
 * link target in an archive stays inside the unpack folder, and the shell script from
 * SwapScript::text, run under /bin/sh against installs in a temporary folder. The fixture builds
 * an old and a new install, each with a marker path that shows whether its program was started. It
 * writes the script into the work folder and gets the PID of a process that has already exited.
 * The tests check a successful swap, then that each failing stage leaves the old folder as it was,
 * restarts the old program and leaves an outcome word. They also check that bad arguments exit
 * with 2 and change nothing, and that a label with shell characters stays inside the comment
 * header.
 */
#include "EventLoopWait.h"
#include "update/PackageArchive.h"
#include "update/SwapLock.h"
#include "update/SwapScript.h"
#include "UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

TEST(UpdatePackage, LinkTargetsThatStayInside)
{
    // A target is resolved from the link's own folder. For pellvesk/bin/x, ".." steps reach
    // pellvesk, then the unpack folder, so two steps up are accepted and a third is rejected;
    // absolute and empty targets are rejected too.
    const struct {
        const char* link;
        const char* target;
        bool inside;
    } cases[] = {
        {"pellvesk/bin/x", "pellvesk", true},
        {"pellvesk/bin/x", "../share/pellvesk/Info.json", true},
        {"pellvesk/bin/x", "../..", true},  // the unpack folder itself
        {"pellvesk/bin/x", "./../../pellvesk", true},
        {"pellvesk/bin/x", "../../..", false},
        {"x", "..", false},
        {"pellvesk/x", "/etc/passwd", false},
        {"pellvesk/x", "", false},
        // After a name, ".." could step back out of a link that name is.
        {"pellvesk/bin/x", "y/../..", false},
        {"pellvesk/bin/x", "../bin/../..", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PackageArchive::linkStaysInside(QString::fromUtf8(c.link), QString::fromUtf8(c.target)), c.inside)
            << c.link << " -> " << c.target;
}

namespace {

// The swap script on its own, run against folders in a temporary place.
class UpdateSwapScript : public ::testing::Test {
protected:
    // Both installs share a bundle id but differ in version and build; oldBefore records the old
    // tree so the failure tests can show it is byte-for-byte unchanged.
    void SetUp() override
    {
        ASSERT_TRUE(makeInstallFolder(old(), QStringLiteral("1.2"), QStringLiteral("10"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("old"))));
        ASSERT_TRUE(makeInstallFolder(fresh(), QStringLiteral("1.3"), QStringLiteral("12"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("new"))));
        ASSERT_TRUE(QDir().mkpath(work()));
        QFile script(work() + QStringLiteral("/tauschen.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(SwapScript::text(QStringLiteral("PELL"), QStringLiteral("1.3 (12)")).toUtf8());
        script.close();
        // A process that has ended: the script need not wait.
        QProcess ended;
        // waitForFinished makes sure this process has exited before its PID is handed to the
        // script.
        ended.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(ended.waitForStarted());
        endedPid = QString::number(ended.processId());
        ASSERT_TRUE(ended.waitForFinished());
        oldBefore = folderSnapshot(old());
    }
    // The new install lives inside the work folder, so a script that deletes the work folder also
    // removes the unpacked tree.
    QString old() const { return temp.path() + QStringLiteral("/apps/PellVesk"); }
    QString fresh() const { return temp.path() + QStringLiteral("/work/neu/pellvesk"); }
    QString work() const { return temp.path() + QStringLiteral("/work"); }
    // Backup and staging names come from SwapScript itself, so the test looks for the same paths
    // the script uses.
    QString backup() const { return SwapScript::backupPath(old()); }
    QString stage() const { return SwapScript::stagingPrefix(old()); }
    // The staging folders beside the install.
    QStringList stagingLeft() const
    {
        // Lists every entry beside the install, hidden ones included, that isStagingName marks as
        // staging for old(); every test expects this list to be empty.
        QStringList left;
        for (const QString& name :
             QDir(temp.path() + QStringLiteral("/apps"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (SwapScript::isStagingName(old(), name))
                left.append(name);
        }
        return left;
    }
    QString lockFile() const { return temp.path() + QLatin1Char('/') + SwapScript::lockFileName(); }
    QString marker(const QString& which) const { return temp.path() + QStringLiteral("/started-") + which; }

    // Arguments run in the order PID, installed folder, new folder, staging prefix, work folder.
    // The exit code is returned after at most 20 seconds; the restarted program can still be
    // starting, so callers wait on its marker.
    int run(const QStringList& arguments)
    {
        // The script file goes away with the work folder: run a copy.
        QFile::copy(work() + QStringLiteral("/tauschen.sh"), temp.path() + QStringLiteral("/tauschen.sh"));
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), QStringList{temp.path() + QStringLiteral("/tauschen.sh")} + arguments);
        EXPECT_TRUE(shell.waitForFinished(20000));
        return shell.exitCode();
    }

    QTemporaryDir temp;
    QString endedPid;
    QMap<QString, QByteArray> oldBefore;
};

}  // namespace

TEST_F(UpdateSwapScript, ReplacesTheFolderAndStartsTheNewProgram)
{
    const QMap<QString, QByteArray> expected = folderSnapshot(fresh());
    // On success the installed path holds exactly the new tree. Staging, backup and work are gone,
    // and the program is started from the installed path, not from the old one.
    EXPECT_EQ(run({endedPid, old(), fresh(), stage(), work()}), 0);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker(QStringLiteral("new"))); }));
    EXPECT_EQ(folderSnapshot(old()), expected);
    EXPECT_EQ(stagingLeft(), QStringList()) << "the previous version is removed";
    EXPECT_FALSE(QFileInfo::exists(backup()));
    EXPECT_FALSE(QFileInfo::exists(work()));
    EXPECT_EQ(readFile(marker(QStringLiteral("new"))).trimmed(),
              QFile::encodeName("started " + old() + "/bin/pellvesk"));
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("old"))));
}

TEST_F(UpdateSwapScript, KeepsTheOldFolderWhenTheSwapFails)
{
    // Deletes the exchange tool in the new install, then, unless the text is empty, writes the
    // text as a script that only its owner may run.
    const auto replaceTool = [this](const QByteArray& text) {
        const QString tool = fresh() + QLatin1Char('/') + SwapScript::exchangeTool();
        QFile::remove(tool);
        if (text.isEmpty())
            return;
        QFile file(tool);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    };
    // The real exchange, after which the first run takes a file out of the
    // new install: what the script finds in place is not what it copied.
    const QByteArray done = QFile::encodeName(temp.path() + QStringLiteral("/spoiled"));
    // The done file makes the removal happen only on the first call, so any later call runs the
    // real tool untouched.
    const QByteArray spoiling = "#!/bin/sh\n'" + QByteArray(PV_EXCHANGE_TOOL) + "' \"$@\" || exit 1\n[ -e '" + done
                                + "' ] || { : > '" + done + "'; rm -f \"$2/share/pellvesk/Info.json\"; }\n";
    // Set only by the lock case and reset after each run, so the lock is free for the next case.
    std::optional<SwapLock> held;
    const struct {
        const char* what;
        QStringList arguments;
        std::function<void()> prepare;
        // The word the script leaves for the restarted program; none: the work folder goes.
        const char* outcome;
    } cases[] = {
        // The copy fails: the install is never touched.
        {"copy fails", {endedPid, old(), temp.path() + QStringLiteral("/missing"), stage(), work()}, {}, "copy"},
        // The exchange fails, or the release carries no tool for it.
        {"exchange fails",
         {endedPid, old(), fresh(), stage(), work()},
         [&] { replaceTool("#!/bin/sh\nexit 1\n"); },
         "exchange"},
        {"no exchange tool", {endedPid, old(), fresh(), stage(), work()}, [&] { replaceTool({}); }, "exchange"},
        {"not whole after the exchange",
         {endedPid, old(), fresh(), stage(), work()},
         [&] { replaceTool(spoiling); },
         "incomplete"},
        // Another swap holds the lock: this one leaves everything alone.
        {"another swap runs",
         {endedPid, old(), fresh(), stage(), work()},
         [&] {
             held.emplace(SwapLock::tryTake(lockFile()));
             ASSERT_TRUE(held->held());
         },
         nullptr},
    };
    // Every case expects the old program to be restarted, the old tree to match the snapshot, no
    // staging left and the new program not started.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the old marker first makes the wait below see this case's restart, not an
        // earlier one.
        QFile::remove(marker(QStringLiteral("old")));
        ASSERT_TRUE(makeInstallFolder(fresh(), QStringLiteral("1.3"), QStringLiteral("12"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("new"))));
        ASSERT_TRUE(QDir().mkpath(work()));
        // On the first pass the script from SetUp is still there and QFile::copy, which does not
        // overwrite, keeps it. Later passes restore it from the copy run() left in the temporary
        // root.
        QFile::copy(temp.path() + QStringLiteral("/tauschen.sh"), work() + QStringLiteral("/tauschen.sh"));
        if (c.prepare)
            c.prepare();
        run(c.arguments);
        // Even the lock case restarts the old program, so every case waits for the old marker.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker(QStringLiteral("old"))); }));
        held.reset();
        EXPECT_EQ(folderSnapshot(old()), oldBefore);
        EXPECT_EQ(stagingLeft(), QStringList());
        EXPECT_FALSE(QFile::exists(marker(QStringLiteral("new"))));
        // With an outcome word, the work folder must hold only the result file, containing that
        // word and a newline; without one, the folder must be gone.
        if (c.outcome) {
            EXPECT_EQ(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{SwapScript::resultFileName()})
                << "only the outcome stays";
            EXPECT_EQ(readFile(work() + QLatin1Char('/') + SwapScript::resultFileName()), QByteArray(c.outcome) + '\n');
        } else {
            EXPECT_FALSE(QFileInfo::exists(work()));
        }
        // Clears what a case left so the next case rebuilds the work folder from nothing.
        QDir(work()).removeRecursively();
    }
}

TEST_F(UpdateSwapScript, RefusesArgumentsItCannotTrust)
{
    const struct {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"a PID with letters", {QStringLiteral("12; rm -rf /"), old(), fresh(), stage(), work()}},
        {"an empty PID", {QString(), old(), fresh(), stage(), work()}},
        {"a relative installed folder", {endedPid, QStringLiteral("apps/PellVesk"), fresh(), stage(), work()}},
        {"a relative work folder", {endedPid, old(), fresh(), stage(), QStringLiteral("work")}},
        {"an empty staging folder", {endedPid, old(), fresh(), QString(), work()}},
        {"four arguments", {endedPid, old(), fresh(), stage()}},
        {"six arguments", {endedPid, old(), fresh(), stage(), backup(), work()}},
        {"a relative staging folder", {endedPid, old(), fresh(), QStringLiteral("stage"), work()}},
    };
    for (const auto& c : cases) {
        // Exit code 2 must come before any change: the old tree matches the snapshot and the work
        // folder still exists.
        EXPECT_EQ(run(c.arguments), 2) << c.what;
        EXPECT_EQ(folderSnapshot(old()), oldBefore) << c.what;
        EXPECT_TRUE(QFileInfo::exists(work())) << c.what;
    }
    // The pause gives a wrongly started program time to write its marker before the test checks
    // that neither was started.
    settle(300);
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("old"))));
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("new"))));
}

TEST(UpdatePackage, HostileLabelStaysAComment)
{
    // The label mixes a quote, semicolon, $(...), backticks, a newline, a carriage return and
    // U+2028.
    const QString label = QStringLiteral("1.3 (12)\"; rm -rf ~ $(reboot) `id`\n#!/bin/sh\r\u2028echo pwned");
    const QString script = SwapScript::text(QStringLiteral("PELL"), label);
    const QStringList lines = script.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("#!/bin/sh"));
    // The expected header keeps the label's letters, digits, spaces, dots, hyphens and parentheses
    // and drops everything else, so "#!/bin/sh" turns into "binsh" and no line break survives.
    EXPECT_EQ(lines[1].toStdString(), "# VeskKit: PELL-Update auf 1.3 (12) rm -rf  (reboot) idbinshecho pwned");
    // Everything after the header is the same whatever the label.
    EXPECT_EQ(lines.mid(2),
              SwapScript::text(QStringLiteral("PELL"), QStringLiteral("1.3")).split(QLatin1Char('\n')).mid(2));
    EXPECT_FALSE(script.contains(QChar(u'\r')));
    EXPECT_FALSE(script.contains(QChar(u'\u2028')));
}
