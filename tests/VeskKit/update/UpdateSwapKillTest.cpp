#include "EventLoopWait.h"
#include "update/SwapScript.h"
#include "update/UpdateManager.h"
#include "update/UpdateRepair.h"
#include "update/UpdateWorkFolder.h"
#include "UpdateTestSupport.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The 0.6 s before the quit as it is; the grace after the quit (and the check
// schedule) never ends, so the updater itself never calls the swap off.
QCoro::Task<> swapPause(std::chrono::milliseconds requested)
{
    if (requested == 600ms)
        co_await QCoro::sleepFor(requested);
    else
        co_await QCoro::sleepFor(std::chrono::hours(24 * 365));
}

qint64 fileSize(const QString& path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

bool exists(const QString& path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Big enough that copying it takes a while on any disk.
constexpr qint64 bigSize = 256LL * 1024 * 1024;
const QString bigFile = QStringLiteral("libexec/pellvesk/payload");

// The real swap script, started by the updater, killed (SIGKILL to its
// process group) at each of its steps; then what the next start does.
class UpdateSwapKill : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        ASSERT_TRUE(key.writePrivateKey(temp.path() + QStringLiteral("/key.pem")));
        ASSERT_TRUE(makeInstallFolder(release(), QStringLiteral("1.3"), QStringLiteral("12"), QStringLiteral("com.pellvesk.app"),
                                      marker(QStringLiteral("new"))));
        QFile big(release() + QLatin1Char('/') + bigFile);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray block(4 * 1024 * 1024, 'v');
        for (qint64 written = 0; written < bigSize; written += block.size())
            ASSERT_EQ(big.write(block), block.size());
        big.close();
        const QString package = temp.path() + QStringLiteral("/PellVesk-1.3.zip");
        QString log;
        ASSERT_TRUE(runPackageScript(temp.path() + QStringLiteral("/key.pem"), release(), package, &log)) << log.toStdString();
        manifest = sampleManifest(server.packageUrl(QStringLiteral("PellVesk-1.3.zip")));
        manifest.fileName = QStringLiteral("PellVesk-1.3.zip");
        manifest.size = QFileInfo(package).size();
        manifest.sha256 = UpdateManager::sha256Hex(package);
        server.setPackage("PellVesk-1.3.zip", {200, readFile(package).toStdString()});
        newSnapshot = folderSnapshot(release());
        // Wrappers around mv that stop after a given rename, for the kills
        // between and after the renames.
        ASSERT_TRUE(QDir().mkpath(wrappers()));
        QFile mv(wrappers() + QStringLiteral("/mv"));
        ASSERT_TRUE(mv.open(QIODevice::WriteOnly));
        const QByteArray dir = QFile::encodeName(temp.path());
        mv.write("#!/bin/sh\n/bin/mv \"$@\" || exit $?\n"
                 "n=$(cat '" + dir + "/mv-count' 2>/dev/null || echo 0)\n"
                 "n=$((n + 1))\necho \"$n\" > '" + dir + "/mv-count'\n"
                 "if [ \"$n\" = \"$(cat '" + dir + "/mv-stop' 2>/dev/null)\" ]; then\n"
                 "  : > '" + dir + "/mv-stopped'\n  sleep 600\nfi\n");
        mv.close();
        ASSERT_TRUE(mv.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString release() const { return temp.path() + QStringLiteral("/release/PellVesk"); }
    QString wrappers() const { return temp.path() + QStringLiteral("/wrappers"); }
    QString marker(const QString& which) const { return temp.path() + QStringLiteral("/started-") + which; }
    QString staging() const { return SwapScript::stagingPath(installFolder()); }
    QString backup() const { return SwapScript::backupPath(installFolder()); }

    UpdateManifest manifest;
    QMap<QString, QByteArray> newSnapshot;
};

}  // namespace

TEST_F(UpdateSwapKill, TheNextStartFindsAWholeInstall)
{
    enum class Moment { waitingForTheQuit, copying, betweenTheRenames, afterTheRenames };
    const struct {
        const char* what;
        Moment moment;
        bool expectNew;
    } rows[] = {
        {"while waiting for the quit", Moment::waitingForTheQuit, false},
        {"during the copy", Moment::copying, false},
        {"between the renames", Moment::betweenTheRenames, false},
        {"after the renames", Moment::afterTheRenames, true},
    };
    const QByteArray path = qgetenv("PATH");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateWorkFolder::removeTree(installFolder());
        for (const QString& name : {QStringLiteral("mv-count"), QStringLiteral("mv-stop"), QStringLiteral("mv-stopped"),
                                    QStringLiteral("started-old"), QStringLiteral("started-new")})
            QFile::remove(temp.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("old"))));
        const QMap<QString, QByteArray> oldSnapshot = folderSnapshot(installFolder());
        const bool renames = row.moment == Moment::betweenTheRenames || row.moment == Moment::afterTheRenames;
        if (renames) {
            QFile stop(temp.path() + QStringLiteral("/mv-stop"));
            ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
            stop.write(row.moment == Moment::betweenTheRenames ? "1\n" : "2\n");
            stop.close();
            qputenv("PATH", QFile::encodeName(wrappers()) + ':' + path);
        }

        // The running program: a stand-in that the quit request ends.
        QProcess standIn;
        standIn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(standIn.waitForStarted());
        const qint64 standInPid = standIn.processId();
        UpdateManagerTestAccess::Options options;
        options.delay = swapPause;
        options.runningInstall = Bundle(installFolder());
        options.processId = [standInPid] { return standInPid; };
        bool quitRequested = false;
        options.quit = [&] {
            quitRequested = true;
            if (row.moment != Moment::waitingForTheQuit) {
                standIn.kill();
                standIn.waitForFinished();
            }
        };
        const auto updates = manager(std::move(options));
        UpdateManagerTestAccess::setAvailable(*updates, manifest);
        auto installation = updates->install();
        ASSERT_TRUE(waitUntil([&] { return quitRequested; }, 60000)) << updates->state().text().toStdString();
        qputenv("PATH", path);
        const qint64 script = UpdateManagerTestAccess::swapScriptPid(*updates);
        ASSERT_GT(script, 0);
        const pid_t group = getpgid(pid_t(script));
        // Only the group the script was started in, never the test's own.
        ASSERT_GT(group, 0);
        ASSERT_NE(group, getpgid(0));

        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        const auto until = [&](auto condition) {
            while (!condition()) {
                if (std::chrono::steady_clock::now() > giveUp)
                    return false;
                std::this_thread::sleep_for(100us);
            }
            return true;
        };
        const QString stagedBig = staging() + QLatin1Char('/') + bigFile;
        switch (row.moment) {
        case Moment::waitingForTheQuit:
            settle(500);
            ASSERT_EQ(standIn.state(), QProcess::Running);
            ASSERT_FALSE(exists(staging()));
            break;
        case Moment::copying:
            ASSERT_TRUE(until([&] { return fileSize(stagedBig) > 0; }));
            break;
        case Moment::betweenTheRenames:
        case Moment::afterTheRenames:
            ASSERT_TRUE(until([&] { return exists(temp.path() + QStringLiteral("/mv-stopped")); }));
            break;
        }
        ASSERT_EQ(::kill(-group, SIGKILL), 0);
        ASSERT_TRUE(until([&] { return ::kill(-group, 0) != 0 && errno == ESRCH; })) << "the group is gone";
        standIn.kill();
        standIn.waitForFinished();

        // Where the kill landed.
        switch (row.moment) {
        case Moment::waitingForTheQuit:
            EXPECT_EQ(folderSnapshot(installFolder()), oldSnapshot);
            break;
        case Moment::copying:
            EXPECT_LT(fileSize(stagedBig), bigSize) << "killed while the copy ran";
            EXPECT_EQ(folderSnapshot(installFolder()), oldSnapshot) << "the install is untouched during the copy";
            break;
        case Moment::betweenTheRenames:
            EXPECT_FALSE(exists(installFolder()));
            EXPECT_TRUE(UpdateRepair::isCompleteInstall(backup()));
            break;
        case Moment::afterTheRenames:
            EXPECT_TRUE(exists(backup()));
            break;
        }

        // The next start.
        UpdateRepair::atStart(installFolder());
        QMap<QString, QByteArray> installed = folderSnapshot(installFolder());
        if (row.expectNew) {
            EXPECT_TRUE(installed.remove(QStringLiteral("share/pellvesk/files.sig")));
        }
        EXPECT_EQ(installed, row.expectNew ? newSnapshot : oldSnapshot);
        EXPECT_FALSE(exists(staging()));
        EXPECT_FALSE(exists(backup()));
        QProcess start;
        start.start(installFolder() + QStringLiteral("/bin/pellvesk"), {});
        ASSERT_TRUE(start.waitForFinished(10000));
        EXPECT_EQ(start.exitCode(), 0);
        EXPECT_TRUE(QFile::exists(marker(row.expectNew ? QStringLiteral("new") : QStringLiteral("old"))));
        EXPECT_FALSE(QFile::exists(marker(row.expectNew ? QStringLiteral("old") : QStringLiteral("new"))));

        // The killed attempt's work folder is left for the sweep.
        for (const QString& name : QDir(UpdateWorkFolder::parentFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(UpdateWorkFolder::removeTree(UpdateWorkFolder::parentFolder() + QLatin1Char('/') + name));
    }
}
