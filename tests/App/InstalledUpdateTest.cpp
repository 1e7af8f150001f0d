#include "Sha256.h"
#include "EventLoopWait.h"
#include "LoginItem.h"
#include "TunnelManager.h"
#include "UpdateTestSupport.h"
#include "update/UpdateManager.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

// PellVesk installed for real with cmake --install into a fresh home, started
// from there, its login item switched on, updated by the updater (a package
// of scripts/package signed with the test's key, served on loopback, swapped
// in by the swap script, which starts the new program), then moved by hand
// and started from the new place. The programs it starts are the real
// pellvesk, which would ask the maker's web service: run it only where no
// network but loopback exists, as tests/App/real/installed-update.sh does.
namespace {

using namespace std::chrono_literals;

bool onlyLoopback()
{
    // /proc/self/net follows this process's network namespace (/sys may not).
    QStringList devices;
    const QList<QByteArray> lines = readFile(QStringLiteral("/proc/self/net/dev")).split('\n');
    for (const QByteArray& line : lines.mid(2)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            devices.append(QString::fromLatin1(line.left(colon).trimmed()));
    }
    return devices == QStringList{QStringLiteral("lo")};
}

QCoro::Task<> installPause(std::chrono::milliseconds requested)
{
    if (requested == 600ms || requested == 10s)
        co_await QCoro::sleepFor(requested);
    else
        co_await QCoro::sleepFor(std::chrono::hours(24 * 365));
}

// Processes whose program is `program` (the ones this test started, directly
// or through the swap script: the home and the folder are the test's own).
QList<qint64> processesOf(const QString& program)
{
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        exe.remove(QStringLiteral(" (deleted)"));
        if (exe == program)
            pids.append(pid);
    }
    return pids;
}

class InstalledUpdate : public UpdateFixture {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("PV_INSTALLED_UPDATE") != QStringLiteral("1") || !onlyLoopback())
            GTEST_SKIP() << "starts the real program: run by tests/App/real/installed-update.sh, without network";
        UpdateFixture::SetUp();
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.root()));
        // The one-instance lock of the programs it starts is the home's own.
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        QDir().mkpath(home.root() + "/run");
        ::chmod(QFile::encodeName(home.root() + "/run").constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.root() + "/run"));
        // The started programs: no report and no check leaves the machine
        // (there is no network either).
        QDir().mkpath(home.configHome() + "/PellVesk");
        QFile defaults(home.configHome() + "/PellVesk/defaults.json");
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"VeskKitErrorReports":false,"VeskKit.updates.automatic":false})");
    }

    void TearDown() override
    {
        for (const QString& program : {installed() + "/bin/pellvesk", moved() + "/bin/pellvesk"}) {
            for (const qint64 pid : processesOf(program))
                ::kill(static_cast<pid_t>(pid), SIGTERM);
        }
        if (!m_oldHome.isNull())
            qputenv("HOME", m_oldHome);
        if (m_oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    QString installed() const { return home.root() + "/.local/opt/PellVesk"; }
    QString moved() const { return home.root() + "/Programme/PellVesk"; }
    QString autostart() const { return home.configHome() + "/autostart/pellvesk.desktop"; }
    QString menuEntry() const { return home.dataHome() + "/applications/pellvesk.desktop"; }

    // The program as the user starts it from its install folder.
    void startProgram(QProcess& process, const QString& program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted());
    }

    QByteArray m_oldHome;
    QByteArray m_oldRuntime;
};

}  // namespace

TEST_F(InstalledUpdate, EntriesPointAtTheInstalledProgramThroughAnUpdateAndAMove)
{
    // 1. cmake --install into the fresh home: a complete install folder.
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral("cmake"), {"--install", PV_BINARY_DIR, "--prefix", installed()});
    ASSERT_TRUE(cmake.waitForFinished(120000));
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAll().constData();
    const QString program = installed() + "/bin/pellvesk";
    for (const QString& file :
         {program, installed() + "/libexec/pellvesk/com.pellvesk.helper", installed() + "/share/pellvesk/Info.json",
          installed() + "/share/pellvesk/pellvesk.desktop", installed() + "/share/pellvesk/com.pellvesk.helper.service",
          installed() + "/share/pellvesk/com.pellvesk.helper.init"})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    ASSERT_TRUE(LoginItem::isInstallFolder(installed()));
    const Bundle before(installed());
    ASSERT_TRUE(before.shortVersion());

    // 2. Started from the installed path: it puts itself into the menu.
    {
        QProcess first;
        startProgram(first, program);
        ASSERT_TRUE(waitUntil([&] { return LoginItem::programOfOurEntry(menuEntry()) == program; }, 15000));
        std::printf("menu entry after the first start:\n%s\n", readFile(menuEntry()).constData());
        first.terminate();
        ASSERT_TRUE(first.waitForFinished(10000));
    }

    // 3. The login item on, as the switch does in the installed program.
    {
        TunnelManager::Options o;
        o.helperSocketPath = home.root() + "/no-helper.sock";
        o.installedHelperPath = home.root() + "/no-helper";
        o.loginItemProgram = program;
        TunnelManager manager(o);
        manager.setStartAtLogin(true);
    }
    ASSERT_EQ(LoginItem::programOfOurEntry(autostart()), program);
    std::printf("autostart entry:\n%s\n", readFile(autostart()).constData());

    // 4. An update: the install folder with a newer version, packaged and
    // signed; the updater downloads it while the program runs, ends it, and
    // the swap script puts the new folder in place and starts it.
    const QString release = temp.path() + "/release/PellVesk";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(release).absolutePath()));
    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {"-a", installed(), release}), 0);
    {
        QFile info(Bundle::infoFilePath(release));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        QJsonObject object = QJsonDocument::fromJson(info.readAll()).object();
        info.close();
        object.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("99.0"));
        object.insert(QStringLiteral("CFBundleVersion"), QStringLiteral("9900"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
        info.write(QJsonDocument(object).toJson());
    }
    const QString keyPath = temp.path() + "/signing-key.pem";
    ASSERT_TRUE(key.writePrivateKey(keyPath));
    const QString package = temp.path() + "/PellVesk-99.0.zip";
    QString log;
    ASSERT_TRUE(runPackageScript(keyPath, release, package, &log)) << log.toStdString();
    UpdateManifest manifest = sampleManifest(server.packageUrl(QFileInfo(package).fileName()));
    manifest.version = QStringLiteral("99.0");
    manifest.build = QStringLiteral("9900");
    manifest.fileName = QFileInfo(package).fileName();
    manifest.size = QFileInfo(package).size();
    manifest.sha256 = Sha256::hexOfFile(package);
    UpdateServer::Package serving;
    serving.bytes = readFile(package).toStdString();
    server.setPackage(manifest.fileName.toStdString(), serving);
    serve(manifest);

    QProcess running;
    startProgram(running, program);
    const qint64 runningPid = running.processId();
    UpdateManagerTestAccess::Options options;
    options.runningInstall = Bundle(installed());
    options.delay = [](std::chrono::milliseconds requested) { return installPause(requested); };
    options.processId = [runningPid] { return runningPid; };
    options.quit = [&running] { running.terminate(); };
    const auto updates = UpdateManagerTestAccess::make(testConfiguration(server.base(), key.publicKeyText()),
                                                       Bundle(installed()), std::move(options));
    await(updates->check(true));
    ASSERT_EQ(updates->state(), UpdateState::available());
    auto installation = updates->install();
    ASSERT_TRUE(waitUntil([&] { return Bundle(installed()).shortVersion() == QStringLiteral("99.0"); }, 60000));
    ASSERT_TRUE(running.state() == QProcess::NotRunning || running.waitForFinished(10000));
    // The swap script started the new program from the same place.
    ASSERT_TRUE(waitUntil([&] { return !processesOf(program).isEmpty(); }, 15000));
    settle(2000);
    EXPECT_EQ(LoginItem::programOfOurEntry(autostart()), program);
    EXPECT_EQ(LoginItem::programOfOurEntry(menuEntry()), program);
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    std::printf("after the update to %s: autostart Exec=%s\n", qPrintable(*Bundle(installed()).shortVersion()),
                qPrintable(*LoginItem::programOfOurEntry(autostart())));
    for (const qint64 pid : processesOf(program))
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return processesOf(program).isEmpty(); }, 10000));

    // 5. Moved by hand and started from the new place: both entries follow.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(moved()).absolutePath()));
    ASSERT_TRUE(QDir().rename(installed(), moved()));
    const QString movedProgram = moved() + "/bin/pellvesk";
    {
        QProcess again;
        startProgram(again, movedProgram);
        EXPECT_TRUE(waitUntil([&] { return LoginItem::programOfOurEntry(autostart()) == movedProgram; }, 15000));
        EXPECT_TRUE(waitUntil([&] { return LoginItem::programOfOurEntry(menuEntry()) == movedProgram; }, 15000));
        std::printf("after the move: autostart Exec=%s, menu Exec=%s\n",
                    qPrintable(LoginItem::programOfOurEntry(autostart()).value_or(QString())),
                    qPrintable(LoginItem::programOfOurEntry(menuEntry()).value_or(QString())));
        again.terminate();
        EXPECT_TRUE(again.waitForFinished(10000));
    }
}
