/*
 * Drives one real update, by the updater and its swap script, per row of a table, and kills the
 * script's whole process group at a chosen step of the swap. Shell wrappers hold the script at a
 * step: the release's exchange tool, and sync and rm placed first on the PATH, read the name in
 * the stop-at file. Each wrapper touches the stopped file and sleeps until the kill. A watcher
 * thread counts every moment the install's program is missing. After the kill, the test checks
 * where the swap stood and starts the program from the install. It then requires the matching
 * version's marker, a snapshot equal to one whole release and nothing left beside the install.
 */
#include "Sha256.h"
#include "EventLoopWait.h"
#include "update/SwapScript.h"
#include "update/UpdateManager.h"
#include "update/UpdateWorkFolder.h"
#include "UpdateTestSupport.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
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
    // Only the 600 ms request sleeps as asked; any other length becomes a year, so no later
    // timeout of the updater fires while a row runs.
    if (requested == 600ms)
        co_await QCoro::sleepFor(requested);
    else
        co_await QCoro::sleepFor(std::chrono::hours(24 * 365));
}

qint64 fileSize(const QString& path)
{
    struct stat status {};
    // lstat does not follow a final symlink. A missing path gives -1, so the copying check (size >
    // 0) stays false until the staged payload has bytes.
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

bool exists(const QString& path)
{
    struct stat status {};
    // Like fileSize, this uses lstat, so a symlink counts as present even when its target is gone.
    return lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// Big enough that copying it takes a while on any disk.
constexpr qint64 bigSize = 256LL * 1024 * 1024;
// The path is relative to a release folder; the copying row looks for it under the staging folder
// to see the copy in progress.
const QString bigFile = QStringLiteral("libexec/pellvesk/payload");

// Where a run of the swap script is held (by a wrapper that notes it and
// waits) for the kill; the names the wrappers read from the stop file.
enum class Moment {
    none,
    waitingForTheQuit,
    // There is no stop name for this moment either; the kill is sent as soon as the staged payload
    // is non-empty.
    copying,
    beforeTheSync,
    beforeTheExchange,
    afterTheExchange,
    removingThePrevious,
    beforeTheWorkFolderGoes,
};

const char* stopName(Moment moment)
{
    switch (moment) {
    case Moment::beforeTheSync:
        return "before-sync";
    case Moment::beforeTheExchange:
        return "before-exchange";
    case Moment::afterTheExchange:
        return "after-exchange";
    case Moment::removingThePrevious:
        return "removing-previous";
    case Moment::beforeTheWorkFolderGoes:
        return "before-work";
    default:
        // For none, waitingForTheQuit and copying, the stop file gets a value that matches none of
        // the wrappers' tests, so nothing holds the script.
        return "";
    }
}

bool writeScript(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // A short write counts as failure, like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    // Owner-only read, write and execute, so the shell can run the file directly through its
    // interpreter line.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Counts the moments in which the install holds no program, from a thread of
// its own that looks as fast as it can.
class ProgramWatch {
public:
    // The thread starts in the initializer list. m_thread is declared last, so m_program, m_stop
    // and m_misses exist before the thread reads them.
    explicit ProgramWatch(const QString& program)
        : m_program(QFile::encodeName(program))
        , m_thread([this] {
            while (!m_stop) {
                struct stat status {};
                // stat follows symlinks, so a dangling link or a directory in the program's place
                // counts as a miss too.
                if (stat(m_program.constData(), &status) != 0 || !S_ISREG(status.st_mode))
                    ++m_misses;
                std::this_thread::yield();
            }
        })
    {}
    // Joining here matters when an ASSERT leaves the row early: destroying a joinable std::thread
    // calls std::terminate.
    ~ProgramWatch() { stop(); }
    // Calling it twice is harmless; after the first join the thread is not joinable, and the count
    // is returned again.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_misses;
    }

private:
    const QByteArray m_program;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_misses{0};
    // Must stay the last member; see the constructor.
    std::thread m_thread;
};

// The real swap script, started by the updater, killed (SIGKILL to its
// process group) at each of its steps; then the program is started from the
// install, as the menu entry or the autostart would.
class UpdateSwapKill : public UpdateFixture {
protected:
    // Builds release 1.3 (build 12), whose start probe writes the new marker. It then adds the big
    // payload, wraps the exchange tool, packages and signs the release, and serves the package
    // with a manifest built from its size and hash.
    void SetUp() override
    {
        UpdateFixture::SetUp();
        ASSERT_TRUE(key.writePrivateKey(temp.path() + QStringLiteral("/key.pem")));
        ASSERT_TRUE(makeInstallFolder(release(), QStringLiteral("1.3"), QStringLiteral("12")));
        ASSERT_TRUE(useStartProbe(release(), marker(QStringLiteral("new"))));
        QFile big(release() + QLatin1Char('/') + bigFile);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        const QByteArray block(4 * 1024 * 1024, 'v');
        for (qint64 written = 0; written < bigSize; written += block.size())
            ASSERT_EQ(big.write(block), block.size());
        big.close();
        // Wrappers that hold the script at the step the stop file names:
        // the release's own exchange tool, and sync and rm on the PATH.
        const QByteArray dir = QFile::encodeName(temp.path());
        // The sleep runs in the script's process group, so the group kill also ends the held
        // wrapper.
        const QByteArray hold = "  : > '" + dir + "/stopped'\n  sleep 600\n";
        // A missing stop file reads as an empty value, which matches no step.
        const QByteArray readStop = "stop=$(cat '" + dir + "/stop-at' 2>/dev/null)\n";
        // The wrapper is written into the release before it is packaged, so the installed copy
        // holds the script. It runs PV_EXCHANGE_TOOL with the same arguments and passes on a
        // failing status.
        ASSERT_TRUE(writeScript(release() + QStringLiteral("/libexec/pellvesk/exchange-folders"),
                                "#!/bin/sh\n" + readStop + "if [ \"$stop\" = before-exchange ]; then\n" + hold + "fi\n'"
                                    + QByteArray(PV_EXCHANGE_TOOL) + "' \"$@\" || exit $?\n"
                                    + "if [ \"$stop\" = after-exchange ]; then\n" + hold + "fi\n"));
        const QString package = temp.path() + QStringLiteral("/PellVesk-1.3.zip");
        QString log;
        ASSERT_TRUE(runPackageScript(temp.path() + QStringLiteral("/key.pem"), release(), package, &log))
            << log.toStdString();
        manifest = sampleManifest(server.packageUrl(QStringLiteral("PellVesk-1.3.zip")));
        manifest.fileName = QStringLiteral("PellVesk-1.3.zip");
        manifest.size = QFileInfo(package).size();
        manifest.sha256 = Sha256::hexOfFile(package);
        server.setPackage("PellVesk-1.3.zip", {200, readFile(package).toStdString()});
        // Taken from the release folder; installed snapshots are compared with it after files.sig
        // is removed.
        newSnapshot = folderSnapshot(release());

        // The wrappers folder goes first on the PATH only while the updater starts the install.
        ASSERT_TRUE(QDir().mkpath(wrappers()));
        const QByteArray sync = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("sync")));
        // Both tools are found before the PATH changes, so each wrapper execs the real tool and
        // not itself. The rm wrapper takes its last argument and holds when that argument starts
        // with the staging prefix or names a VeskKit-Update- work folder.
        const QByteArray rm = QFile::encodeName(QStandardPaths::findExecutable(QStringLiteral("rm")));
        ASSERT_FALSE(sync.isEmpty());
        ASSERT_FALSE(rm.isEmpty());
        // Holds before the sync; any other value execs the real sync.
        ASSERT_TRUE(writeScript(wrappers() + QStringLiteral("/sync"), "#!/bin/sh\n" + readStop
                                                                          + "if [ \"$stop\" = before-sync ]; then\n"
                                                                          + hold + "fi\nexec '" + sync + "' \"$@\"\n"));
        // The removal of the previous version is cut off halfway: share/ is gone.
        ASSERT_TRUE(writeScript(wrappers() + QStringLiteral("/rm"),
                                "#!/bin/sh\n" + readStop + "for last; do :; done\n" + "case \"$last\" in\n  '"
                                    + QFile::encodeName(stagingPrefix())
                                    + "'*) if [ \"$stop\" = removing-previous ]; then\n  '" + rm
                                    + "' -rf -- \"$last/share\"\n" + hold + "fi ;;\nesac\n" + "case \"$last\" in\n  '"
                                    + QFile::encodeName(UpdateWorkFolder::parentFolder())
                                    + "'/VeskKit-Update-*) if [ \"$stop\" = before-work ]; then\n" + hold
                                    + "  fi ;;\nesac\n" + "exec '" + rm + "' \"$@\"\n"));
    }

    QString release() const { return temp.path() + QStringLiteral("/release/PellVesk"); }
    QString wrappers() const { return temp.path() + QStringLiteral("/wrappers"); }
    QString marker(const QString& which) const { return temp.path() + QStringLiteral("/started-") + which; }
    QString stagingPrefix() const { return SwapScript::stagingPrefix(installFolder()); }
    // The staging folders beside the install, by their full paths.
    QStringList stagingFolders() const
    {
        QStringList found;
        const QString parent = QFileInfo(installFolder()).path();
        for (const QString& name :
             QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // Entries of all kinds are listed, hidden and system ones included, so any staging
            // entry is found.
            if (SwapScript::isStagingName(installFolder(), name))
                found.append(parent + QLatin1Char('/') + name);
        }
        return found;
    }
    // The one staging folder a swap made, or a name that is none.
    QString staging() const
    {
        const QStringList found = stagingFolders();
        // With zero or several staging folders, a path that should not exist is returned, so the
        // checks that use it fail and do not pick one at random.
        return found.size() == 1 ? found.first() : stagingPrefix() + QStringLiteral("(none)");
    }
    QString backup() const { return SwapScript::backupPath(installFolder()); }
    QString program() const { return installFolder() + QStringLiteral("/bin/pellvesk"); }

    UpdateManifest manifest;
    QMap<QString, QByteArray> newSnapshot;
};

QMap<QString, QByteArray> withoutSignature(QMap<QString, QByteArray> snapshot)
{
    // The snapshot is taken by value, so the caller's map is unchanged.
    snapshot.remove(QStringLiteral("share/pellvesk/files.sig"));
    return snapshot;
}

}  // namespace

TEST_F(UpdateSwapKill, TheInstallIsNeverMissingAndItsStartLeavesOneWholeRelease)
{
    // expectNew is true once the exchange has happened, and false for every kill before it.
    const struct {
        const char* what;
        Moment moment;
        bool expectNew;
    } rows[] = {
        {"not killed", Moment::none, true},
        {"while waiting for the quit", Moment::waitingForTheQuit, false},
        {"during the copy", Moment::copying, false},
        {"after the copy, before it is synced", Moment::beforeTheSync, false},
        {"just before the exchange", Moment::beforeTheExchange, false},
        {"just after the exchange", Moment::afterTheExchange, true},
        {"while the previous version is removed", Moment::removingThePrevious, true},
        {"after the start, before the work folder goes", Moment::beforeTheWorkFolderGoes, true},
    };
    // Saved, so the PATH can be restored once the quit is requested.
    const QByteArray path = qgetenv("PATH");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the previous row left: the install, staging folders and marker files.
        UpdateWorkFolder::removeTree(installFolder());
        for (const QString& folder : stagingFolders())
            UpdateWorkFolder::removeTree(folder);
        for (const QString& name : {QStringLiteral("stop-at"), QStringLiteral("stopped"), QStringLiteral("started-old"),
                                    QStringLiteral("started-new")})
            QFile::remove(temp.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10")));
        ASSERT_TRUE(useStartProbe(installFolder(), marker(QStringLiteral("old"))));
        const QMap<QString, QByteArray> oldSnapshot = folderSnapshot(installFolder());
        {
            QFile stop(temp.path() + QStringLiteral("/stop-at"));
            ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
            stop.write(QByteArray(stopName(row.moment)) + '\n');
        }
        // Started before the updater, so it covers the whole swap, the kill and the final start.
        ProgramWatch watch(program());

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
        // The script started by install() inherits the wrappers on its PATH.
        qputenv("PATH", QFile::encodeName(wrappers()) + ':' + path);
        const auto updates = manager(std::move(options));
        UpdateManagerTestAccess::setAvailable(*updates, manifest);
        auto installation = updates->install();
        const bool quit = waitUntil([&] { return quitRequested; }, 60000);
        qputenv("PATH", path);
        ASSERT_TRUE(quit) << updates->state().text().toStdString();
        const qint64 script = UpdateManagerTestAccess::swapScriptPid(*updates);
        ASSERT_GT(script, 0);
        // The script's group is what gets killed, so the wrappers and their sleeps die with it.
        const pid_t group = getpgid(pid_t(script));
        // Only the group the script was started in, never the test's own.
        ASSERT_GT(group, 0);
        ASSERT_NE(group, getpgid(0));

        // One deadline is shared by every wait in the row.
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        const auto until = [&](auto condition) {
            while (!condition()) {
                if (std::chrono::steady_clock::now() > giveUp)
                    return false;
                // Short polls, so the copy is caught while it still runs.
                std::this_thread::sleep_for(100us);
            }
            return true;
        };
        // Signal 0 only probes the group. errno is read only when kill failed, and ESRCH means no
        // process of the group is left.
        const auto groupGone = [&] { return ::kill(-group, 0) != 0 && errno == ESRCH; };
        const auto stagedBig = [&] { return staging() + QLatin1Char('/') + bigFile; };
        switch (row.moment) {
        case Moment::none:
            // Not killed: the row waits for the script to finish and delete its work folder, then
            // for the new version's marker.
            ASSERT_TRUE(until([&] { return groupGone() && workFoldersNow().isEmpty(); }));
            ASSERT_TRUE(until([&] { return QFile::exists(marker(QStringLiteral("new"))); })) << "the script started it";
            break;
        case Moment::waitingForTheQuit:
            settle(500);
            ASSERT_EQ(standIn.state(), QProcess::Running);
            ASSERT_EQ(stagingFolders(), QStringList());
            break;
        case Moment::copying:
            ASSERT_TRUE(until([&] { return fileSize(stagedBig()) > 0; }));
            break;
        default:
            // A wrapper touched the stopped file, so the script is held at the named step.
            ASSERT_TRUE(until([&] { return exists(temp.path() + QStringLiteral("/stopped")); }));
            break;
        }
        if (row.moment != Moment::none) {
            // A negative pid sends the signal to every process in the group.
            ASSERT_EQ(::kill(-group, SIGKILL), 0);
            ASSERT_TRUE(until(groupGone)) << "the group is gone";
        }
        standIn.kill();
        standIn.waitForFinished();
        EXPECT_TRUE(QFileInfo(program()).isExecutable()) << "right after the kill";

        // Where the kill landed.
        switch (row.moment) {
        case Moment::none:
        case Moment::waitingForTheQuit:
            break;
        case Moment::copying:
            // Below 256 MiB shows that the kill landed mid-copy.
            EXPECT_LT(fileSize(stagedBig()), bigSize) << "killed while the copy ran";
            EXPECT_EQ(folderSnapshot(installFolder()), oldSnapshot) << "the install is untouched during the copy";
            break;
        case Moment::beforeTheSync:
        case Moment::beforeTheExchange:
            EXPECT_EQ(withoutSignature(folderSnapshot(staging())), newSnapshot) << "the whole copy";
            EXPECT_EQ(folderSnapshot(installFolder()), oldSnapshot);
            break;
        case Moment::afterTheExchange:
            EXPECT_EQ(withoutSignature(folderSnapshot(installFolder())), newSnapshot);
            // After the exchange, the staging name holds the old install.
            EXPECT_EQ(folderSnapshot(staging()), oldSnapshot) << "the staging name holds the previous version";
            break;
        case Moment::removingThePrevious:
            EXPECT_EQ(withoutSignature(folderSnapshot(installFolder())), newSnapshot);
            EXPECT_TRUE(exists(staging()));
            // The rm wrapper removed share/ before holding.
            EXPECT_FALSE(exists(staging() + QStringLiteral("/share")));
            break;
        case Moment::beforeTheWorkFolderGoes:
            EXPECT_EQ(withoutSignature(folderSnapshot(installFolder())), newSnapshot);
            // The staging folder is gone, but the work folder is still there.
            EXPECT_EQ(stagingFolders(), QStringList());
            EXPECT_FALSE(workFoldersNow().isEmpty());
            break;
        }

        // The next start, from the install.
        QFile::remove(marker(QStringLiteral("old")));
        // Both markers are removed, so the marker written next shows which version this start ran.
        QFile::remove(marker(QStringLiteral("new")));
        QProcess start;
        start.start(program(), {});
        ASSERT_TRUE(start.waitForFinished(30000));
        EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        // stop() joins the watcher; the count must be zero across the whole row, the final start
        // included.
        EXPECT_EQ(watch.stop(), 0) << "moments without a program at " << program().toStdString();
        EXPECT_EQ(readFile(marker(row.expectNew ? QStringLiteral("new") : QStringLiteral("old"))).trimmed(),
                  "started " + QFile::encodeName(program()));
        EXPECT_FALSE(QFile::exists(marker(row.expectNew ? QStringLiteral("old") : QStringLiteral("new"))));
        const QMap<QString, QByteArray> installed = folderSnapshot(installFolder());
        if (row.expectNew)
            EXPECT_EQ(withoutSignature(installed), newSnapshot);
        else
            EXPECT_EQ(installed, oldSnapshot);
        // The start leaves no staging folder and no backup behind.
        EXPECT_EQ(stagingFolders(), QStringList());
        EXPECT_FALSE(exists(backup()));
        // Any entry beside the install whose name begins with .PellVesk counts as left over.
        const QStringList besides =
            QDir(QFileInfo(installFolder()).path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .filter(QRegularExpression(QStringLiteral("^\\.PellVesk")));
        EXPECT_TRUE(besides.isEmpty()) << "left beside the install: " << besides.join(u' ').toStdString();

        // The killed attempt's work folder is left for the sweep.
        for (const QString& name : QDir(UpdateWorkFolder::parentFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            EXPECT_TRUE(UpdateWorkFolder::removeTree(UpdateWorkFolder::parentFolder() + QLatin1Char('/') + name));
    }
}
