#include "Framing.h"
#include "HelperClient.h"
#include "HelperClientTestAccess.h"
#include "HelperInstaller.h"
#include "PrivateSystemPlaces.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// The installer where systemd does not run, as on this machine: the
// installation and the removal run as root inside a mount namespace the test
// makes, with tmpfs over every fixed place they touch (/run, /usr/local,
// /etc/systemd/system, and /etc/init.d with /etc/rc?.d, seeded with the
// machine's own scripts and links so that update-rc.d sees a real system).
// Nothing outside the namespace is written, and only processes inside it are
// ended, by pid.
namespace {

// What a /proc link says, as the kernel writes it (Qt would resolve it further).
QString linkOf(const QString& path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
}

template <typename Predicate>
bool waitFor(Predicate done)
{
    for (int i = 0; i < 100 && !done(); ++i)
        QThread::msleep(50);
    return done();
}

const QStringList initFolders = {"init.d", "rc0.d", "rc1.d", "rc2.d", "rc3.d", "rc4.d", "rc5.d", "rc6.d", "rcS.d"};

QString setupScript()
{
    QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs -o mode=0755 pv-init /run\n"
        "mount -t tmpfs -o mode=0755 pv-init /usr/local\n"
        "mount -t tmpfs -o mode=0755 pv-init /etc/systemd/system\n");
    for (const QString& d : initFolders) {
        script += QStringLiteral(
                      "mkdir -p /tmp/seed/%1 && cp -a /etc/%1/. /tmp/seed/%1/\n"
                      "mount -t tmpfs -o mode=0755 pv-init /etc/%1 && cp -a /tmp/seed/%1/. /etc/%1/\n")
                      .arg(d);
    }
    return script + QStringLiteral("rm -rf /tmp/seed\necho ready\nexec sleep 600\n");
}

class InitScriptInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: mounts a private namespace and installs as root inside it";
        // The suite's /tmp is its own already (and keeps the build tree, which
        // the installation copies from, even where that lies below /tmp).
        if (!PrivateSystemPlaces::entered())
            GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
        for (const char* tool : {"update-rc.d", "start-stop-daemon", "unshare", "nsenter"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
                && QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/sbin"}).isEmpty())
                GTEST_SKIP() << "no " << tool << " here: the init-script path does not apply, nothing was installed";
        }
        if (!QFileInfo(QStringLiteral("/etc/systemd/system")).isDir())
            GTEST_SKIP() << "no /etc/systemd/system to cover: the installer would create it on the real /etc";
        ASSERT_TRUE(HelperInstaller::helperBinaryPath()) << "build com.pellvesk.helper first";
        ASSERT_TRUE(HelperInstaller::helperInitScriptPath());
        m_holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_holder.start(QStringLiteral("unshare"), {"-m", "--propagation", "private", "/bin/sh", "-c", setupScript()});
        ASSERT_TRUE(m_holder.waitForStarted());
        ASSERT_TRUE(m_holder.waitForReadyRead(30000));
        ASSERT_EQ(m_holder.readLine().trimmed(), "ready");
        m_root = QStringLiteral("/proc/%1/root").arg(m_holder.processId());
    }

    void TearDown() override
    {
        if (m_holder.state() == QProcess::NotRunning)
            return;
        // A daemon that the removal did not stop: the one the script's pid
        // file names, which this test's install started.
        if (const qint64 pid = pidFromPidfile(); pid > 0 && daemonsInside().contains(pid))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        m_holder.kill();
        m_holder.waitForFinished();
    }

    // A command line as root inside the namespace, through the installer's own runner.
    HelperInstaller::Result asRootInside(const QString& command) const
    {
        const QString enter = QStringLiteral("nsenter -t %1 -m -- /bin/sh -c ").arg(m_holder.processId());
        return QCoro::waitFor(HelperInstaller::executePrivileged(enter + HelperInstaller::shellQuoted(command)));
    }

    QString inside(const QString& path) const { return m_root + path; }
    bool existsInside(const QString& path) const
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(inside(path)).constData(), &st) == 0;
    }

    // Processes in the namespace that run the installed helper.
    QList<qint64> daemonsInside() const
    {
        QList<qint64> pids;
        const QString ours = linkOf(QStringLiteral("/proc/%1/ns/mnt").arg(m_holder.processId()));
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || linkOf(QStringLiteral("/proc/%1/ns/mnt").arg(pid)) != ours)
                continue;
            QString exe = linkOf(QStringLiteral("/proc/%1/exe").arg(pid));
            exe.remove(QStringLiteral(" (deleted)"));
            if (exe == QString::fromLatin1(HelperInstaller::installedHelperPath))
                pids.append(pid);
        }
        return pids;
    }

    qint64 pidFromPidfile() const
    {
        QFile file(inside(QStringLiteral("/run/com.pellvesk.helper.pid")));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return file.readAll().trimmed().toLongLong();
    }

    QStringList linksInside() const
    {
        QStringList links;
        for (const QString& d : initFolders.mid(1)) {
            for (const QString& name : QDir(inside("/etc/" + d)).entryList(QDir::System | QDir::Files)) {
                if (name.endsWith(QStringLiteral("com.pellvesk.helper")))
                    links.append(d + "/" + name);
            }
        }
        links.sort();
        return links;
    }

    HelperResponse status() const
    {
        const std::filesystem::path node = Framing::socketPath;
        const std::string folder = std::filesystem::canonical(node.parent_path()).string();
        HelperRequest request;
        request.command = HelperRequest::Command::status;
        const HelperClient client(m_root.toStdString() + folder + "/" + node.filename().string());
        return HelperClientTestAccess::sendSync(client, request);
    }

    // A status request as `uid`, from inside the namespace: a child joins
    // its mount namespace, becomes that user and asks the helper's socket.
    QByteArray statusAs(uid_t uid) const
    {
        int out[2];
        if (::pipe(out) != 0)
            return {};
        const QByteArray ns = QFile::encodeName(QStringLiteral("/proc/%1/ns/mnt").arg(m_holder.processId()));
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(out[0]);
            const int nsFd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
            if (nsFd < 0 || ::setns(nsFd, CLONE_NEWNS) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0
                || ::setuid(uid) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, Framing::socketPath, sizeof address.sun_path - 1);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::_exit(4);
            const char request[] = "{\"command\":\"status\"}\n";
            if (::write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1))
                ::_exit(5);
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                if (::write(out[1], buffer, static_cast<size_t>(n)) != n)
                    ::_exit(6);
            }
            ::_exit(0);
        }
        ::close(out[1]);
        QByteArray answer;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            answer.append(buffer, n);
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "child failed: " + QByteArray::number(status);
        return answer.trimmed();
    }

    QString installFor(uint uid) const
    {
        return HelperInstaller::installCommand(
            *HelperInstaller::helperBinaryPath(), *HelperInstaller::helperPlistPath(),
            *HelperInstaller::helperInitScriptPath(), HelperInstaller::uidsToAllow(m_root, uid));
    }

    QProcess m_holder;
    QString m_root;
};

}  // namespace

TEST_F(InitScriptInstall, InstalledStartedByTheScriptReplacedAndRemoved)
{
    const QString script = QString::fromLatin1(HelperInstaller::installedInitScriptPath);
    const QString install =
        HelperInstaller::installCommand(*HelperInstaller::helperBinaryPath(), *HelperInstaller::helperPlistPath(),
                                        *HelperInstaller::helperInitScriptPath(), {4242});
    // From a root shell with a strict umask of its own.
    HelperInstaller::Result r = asRootInside(QStringLiteral("umask 077 && ") + install);
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();

    // The script is in place and registered for the runlevels of its header.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(inside(script)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, 0u);
    QFile text(inside(script));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray installed = text.readAll();
    EXPECT_TRUE(installed.contains("\nALLOW_UIDS=\"4242\"\n")) << installed.constData();
    // The comment above names the variable, not a number put in for it.
    EXPECT_TRUE(installed.contains("\n# The installer writes into ALLOW_UIDS the uid of every account that\n"))
        << installed.constData();
    EXPECT_EQ(linksInside(), (QStringList{"rc0.d/K01com.pellvesk.helper", "rc1.d/K01com.pellvesk.helper",
                                          "rc2.d/S01com.pellvesk.helper", "rc3.d/S01com.pellvesk.helper",
                                          "rc4.d/S01com.pellvesk.helper", "rc5.d/S01com.pellvesk.helper",
                                          "rc6.d/K01com.pellvesk.helper"}));
    EXPECT_FALSE(QFileInfo::exists(script)) << "the machine's own /etc/init.d was written";

    // The script started the daemon: its pid file names it, with the same --allow-uid.
    const qint64 first = pidFromPidfile();
    ASSERT_GT(first, 0);
    // start-stop-daemon writes the pid file before the program is executed.
    EXPECT_TRUE(waitFor([&] { return daemonsInside() == QList<qint64>{first}; })) << daemonsInside().size();
    EXPECT_TRUE(waitFor([&] { return status().success; }));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(first));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_EQ(cmdline.readAll(), QByteArray(HelperInstaller::installedHelperPath) + '\0' + "--allow-uid=4242" + '\0');
    EXPECT_EQ(asRootInside(script + QStringLiteral(" status")).success, true);
    // Started with the unit's umask whatever the caller's is: what the helper
    // runs writes resolv.conf, which every user must read.
    QFile procStatus(QStringLiteral("/proc/%1/status").arg(first));
    ASSERT_TRUE(procStatus.open(QIODevice::ReadOnly));
    EXPECT_TRUE(procStatus.readAll().contains("\nUmask:\t0022\n"));

    // Installing again replaces the daemon by a new one, started by the script.
    r = asRootInside(install);
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    const qint64 second = pidFromPidfile();
    EXPECT_NE(second, first);
    EXPECT_TRUE(waitFor([&] { return daemonsInside() == QList<qint64>{second}; })) << daemonsInside().size();
    EXPECT_TRUE(waitFor([&] { return status().success; }));

    // The remove path stops it and takes everything away.
    r = asRootInside(HelperInstaller::removeCommand());
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    EXPECT_TRUE(daemonsInside().isEmpty());
    EXPECT_FALSE(existsInside(script));
    EXPECT_TRUE(linksInside().isEmpty()) << linksInside().join(' ').toStdString();
    EXPECT_FALSE(existsInside(QString::fromLatin1(HelperInstaller::installedHelperPath)));
    EXPECT_FALSE(existsInside(QString::fromLatin1(HelperInstaller::installedUnitPath)));
    EXPECT_FALSE(existsInside(QStringLiteral("/run/com.pellvesk.helper.pid")));
    EXPECT_FALSE(existsInside(QStringLiteral("/run/pellvesk.sock")));
    EXPECT_FALSE(status().success);
}

// Two accounts on one machine: the second installation keeps the first
// account's uid, both are served, and anyone else is still refused.
TEST_F(InitScriptInstall, ASecondAccountKeepsTheFirst)
{
    const QByteArray served = R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})";
    const QByteArray refused = R"({"success":false,"error":"Not authorized"})";
    constexpr uid_t first = 4242, second = 4343, stranger = 4444;

    HelperInstaller::Result r = asRootInside(installFor(first));
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    EXPECT_EQ(HelperInstaller::installedAllowedUids(m_root), QList<uint>{first});
    ASSERT_TRUE(waitFor([&] { return statusAs(first) == served; })) << statusAs(first).constData();
    EXPECT_EQ(statusAs(second), refused);

    // The second account installs: the script and the daemon allow both.
    r = asRootInside(installFor(second));
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    EXPECT_EQ(HelperInstaller::installedAllowedUids(m_root), (QList<uint>{first, second}));
    QFile text(inside(QString::fromLatin1(HelperInstaller::installedInitScriptPath)));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readAll().contains("\nALLOW_UIDS=\"4242 4343\"\n"));
    const qint64 daemon = pidFromPidfile();
    ASSERT_TRUE(waitFor([&] { return daemonsInside() == QList<qint64>{daemon}; }));
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(daemon));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_EQ(cmdline.readAll(), QByteArray(HelperInstaller::installedHelperPath) + '\0' + "--allow-uid=4242" + '\0'
                                     + "--allow-uid=4343" + '\0');
    ASSERT_TRUE(waitFor([&] { return statusAs(second) == served; })) << statusAs(second).constData();
    EXPECT_EQ(statusAs(first), served);
    EXPECT_EQ(statusAs(stranger), refused);

    // Either account installing again changes nothing of the list.
    r = asRootInside(installFor(first));
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    EXPECT_EQ(HelperInstaller::installedAllowedUids(m_root), (QList<uint>{first, second}));
    ASSERT_TRUE(waitFor([&] { return statusAs(second) == served; }));
    EXPECT_EQ(statusAs(stranger), refused);

    r = asRootInside(HelperInstaller::removeCommand());
    ASSERT_TRUE(r.success) << r.message.value_or(QString()).toStdString();
    EXPECT_TRUE(daemonsInside().isEmpty());
}
