#include "HelperClient.h"
#include "HelperInstaller.h"
#include "TestEnv.h"
#include "TunnelManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString installedHelper = QString::fromLatin1(HelperInstaller::installedHelperPath);
const QString stagedHelper = installedHelper + QStringLiteral(".new");
const QString installedDir = QString::fromLatin1(HelperInstaller::installedHelperDir);
const QString installedUnit = QString::fromLatin1(HelperInstaller::installedUnitPath);
const QString installedInitScript = QString::fromLatin1(HelperInstaller::installedInitScriptPath);
const QString socketPath = QString::fromLatin1(Framing::socketPath);

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Processes running the installed program (also after it was replaced on disk).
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

int run(const QString& command)
{
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    sh.waitForFinished(30000);
    return sh.exitCode();
}

class RealInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: installs into /usr/local/libexec/pellvesk and /etc/systemd/system";
        if (QFileInfo(QStringLiteral("/run/systemd/system")).isDir())
            GTEST_SKIP() << "systemd runs here: the installation would enable a real system service";
        if (exists(installedHelper) || exists(installedUnit) || exists(installedInitScript) || exists(socketPath))
            GTEST_SKIP() << "a helper is already installed or running here; this test does not touch it";
        m_hadLibexec = exists(QStringLiteral("/usr/local/libexec"));
        m_hadUnitDir = exists(QStringLiteral("/etc/systemd/system"));
        m_hadSystemdDir = exists(QStringLiteral("/etc/systemd"));
        m_armed = true;
    }

    void TearDown() override
    {
        if (!m_armed)
            return;
        // Whatever happened above: stop the daemon and remove all it brought.
        run(QStringLiteral("start-stop-daemon --stop --quiet --oknodo --retry 5 --exec ") +
            HelperInstaller::shellQuoted(installedHelper));
        for (const qint64 pid : daemonPids())
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QFile::remove(installedHelper);
        QFile::remove(stagedHelper);
        QFile::remove(installedUnit);
        // Where update-rc.d exists the installation registered an init script.
        if (exists(installedInitScript)) {
            QFile::remove(installedInitScript);
            run(QStringLiteral("update-rc.d com.pellvesk.helper remove"));
        }
        QFile::remove(QStringLiteral("/run/com.pellvesk.helper.pid"));
        if (exists(socketPath) && daemonPids().isEmpty())
            QFile::remove(socketPath);
        QDir().rmdir(installedDir);
        if (!m_hadLibexec)
            QDir().rmdir(QStringLiteral("/usr/local/libexec"));
        if (!m_hadUnitDir)
            QDir().rmdir(QStringLiteral("/etc/systemd/system"));
        if (!m_hadSystemdDir)
            QDir().rmdir(QStringLiteral("/etc/systemd"));
        EXPECT_TRUE(daemonPids().isEmpty());
        EXPECT_FALSE(exists(installedDir));
        EXPECT_FALSE(exists(installedUnit));
        EXPECT_FALSE(exists(installedInitScript));
        EXPECT_FALSE(exists(socketPath));
    }

    bool m_armed = false;
    bool m_hadLibexec = true;
    bool m_hadUnitDir = true;
    bool m_hadSystemdDir = true;
};

TEST_F(RealInstall, InstallsStartsAndReplacesTheDaemon)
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

    HelperRequest status;
    status.command = HelperRequest::Command::status;
    const HelperResponse first = HelperClient().sendSync(status);
    EXPECT_TRUE(first.success) << first.error.value_or("");
    const QList<qint64> before = daemonPids();
    ASSERT_EQ(before.size(), 1);

    // Installing again replaces the running daemon by a new one.
    QCoro::waitFor(manager.installHelper());
    ASSERT_EQ(manager.errorMessage(), std::nullopt);
    EXPECT_TRUE(manager.helperInstalled());
    const QList<qint64> after = daemonPids();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], before[0]);
    const HelperResponse second = HelperClient().sendSync(status);
    EXPECT_TRUE(second.success) << second.error.value_or("");
}

}  // namespace
