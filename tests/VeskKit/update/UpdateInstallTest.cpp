/*
 * Runs UpdateManager::install from start to finish. SetUp builds a running install folder, version
 * 1.2 build 10, and a signed package of 1.3 build 12 made by the packaging script, and the test
 * server serves that package. The manager downloads the package, checks it, unpacks it and hands
 * off to a swap script that replaces the folder once the running program has quit. Options inject
 * time and process effects: delay maps each requested pause, processId and quit represent the
 * running program, and openUrl records the browser fallback. Failure tests compare folder
 * snapshots and check that no work folder or backup remains.
 */
#include "Sha256.h"
#include "EventLoopWait.h"
#include "update/SwapScript.h"
#include "update/UpdateError.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"
#include "update/UpdateWorkFolder.h"
#include "UpdateTestSupport.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The pauses of an installation: the 0.6 s before the quit as they are, the
// grace after it as given, everything else (the check schedule) never ends.
QCoro::Task<> installPause(std::chrono::milliseconds requested, std::chrono::milliseconds grace)
{
    // Only these exact durations are matched; any other value, even a close one, waits the full
    // year.
    if (requested == 600ms)
        co_await QCoro::sleepFor(requested);
    else if (requested == 10s)
        co_await QCoro::sleepFor(grace);
    else
        co_await QCoro::sleepFor(std::chrono::hours(24 * 365));
}

// Fits installPause to the delay signature Options takes, with the grace bound; installer() passes
// 24 h, so by default the 10 s wait after the quit does not end within a test.
std::function<QCoro::Task<>(std::chrono::milliseconds)> pauses(std::chrono::milliseconds grace)
{
    return [grace](std::chrono::milliseconds requested) { return installPause(requested, grace); };
}

bool processRuns(qint64 pid)
{
    // A process that ended but was not reaped yet counts as gone.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name in the stat line sits in parentheses and may itself contain ')', so the
    // state letter is read two characters after the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    // An empty read gives -1 for close and counts as not running; the letter 'Z' marks a process
    // that ended but was not reaped.
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

class UpdateInstall : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        // The running install carries the identifier and the "old" marker path, so the tests can
        // see whether this old program was started again.
        ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("old"))));
        // The packaging script signs with this private key, the pair of the public key the manager
        // checks against.
        ASSERT_TRUE(key.writePrivateKey(keyFile()));
        ASSERT_TRUE(QDir().mkpath(packages()));
        goodPackage = makePackage(QStringLiteral("PellVesk-1.3.zip"));
        ASSERT_FALSE(goodPackage.isEmpty());
        // release now names the good package with its real size and SHA-256.
        release = manifestFor(goodPackage);
        // Taken before any test step, to compare against after a failure.
        installedBefore = folderSnapshot(installFolder());
    }

    QString keyFile() const { return temp.path() + QStringLiteral("/signing-key.pem"); }
    QString packages() const { return temp.path() + QStringLiteral("/packages"); }
    QString marker(const QString& which) const { return temp.path() + QStringLiteral("/started-") + which; }
    QString releaseFolder() const { return temp.path() + QStringLiteral("/release/PellVesk"); }
    QStringList workFolders() const { return workFoldersNow(); }

    // PellVesk 1.3 (12) packaged by scripts/package into packages()/name;
    // `change` alters the release folder before it is packaged.
    QString makePackage(const QString& name, const std::function<void(const QString&)>& change = {},
                        const TestSigningKey* signer = nullptr)
    {
        // The release folder is rebuilt for every package, so a change made for one package never
        // carries into the next.
        QDir(releaseFolder()).removeRecursively();
        if (!makeInstallFolder(releaseFolder(), QStringLiteral("1.3"), QStringLiteral("12"),
                               QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("new"))))
            return {};
        if (change)
            change(releaseFolder());
        QString keyPath = keyFile();
        // With another signer, that key is written to its own file and used instead, which gives a
        // package signed by the wrong key.
        if (signer) {
            keyPath = temp.path() + QStringLiteral("/other-key.pem");
            signer->writePrivateKey(keyPath);
        }
        const QString output = packages() + QLatin1Char('/') + name;
        // Any older file of that name is removed, so the script writes a new package.
        QFile::remove(output);
        QString log;
        // A failing script is reported with its log, and the empty path it returns is what callers
        // such as SetUp assert against.
        if (!runPackageScript(keyPath, releaseFolder(), output, &log)) {
            ADD_FAILURE() << log.toStdString();
            return {};
        }
        return output;
    }

    // The manifest of a package, served by the test server under its file name.
    UpdateManifest manifestFor(const QString& package, UpdateServer::Package serving = {})
    {
        // URL, name, size and digest all describe the file as it lies on disk; serving options
        // such as stalls or chunking change only how the server sends it.
        UpdateManifest manifest = sampleManifest(server.packageUrl(QFileInfo(package).fileName()));
        manifest.fileName = QFileInfo(package).fileName();
        manifest.size = QFileInfo(package).size();
        manifest.sha256 = Sha256::hexOfFile(package);
        serving.bytes = readFile(package).toStdString();
        server.setPackage(manifest.fileName.toStdString(), serving);
        return manifest;
    }

    std::unique_ptr<UpdateManager> installer(const QString& running, UpdateManagerTestAccess::Options options)
    {
        // The running install given here is the folder the manager will try to replace.
        options.runningInstall = Bundle(running);
        // Without a delay, the 24 h grace applies, so the 10 s wait after the quit never ends on
        // its own within a test.
        if (!options.delay)
            options.delay = pauses(24h);
        std::unique_ptr<UpdateManager> updates = UpdateFixture::manager(std::move(options));
        return updates;
    }

    QString goodPackage;
    QMap<QString, QByteArray> installedBefore;
};

}  // namespace

TEST_F(UpdateInstall, ReplacesTheInstallAndStartsTheNewProgram)
{
    ScopedKitLanguage language("en");
    // The running program: a stand-in that the quit request ends.
    QProcess standIn;
    // A long sleep process plays the running program; its pid is what processId reports, and the
    // quit callback kills the process and reaps it.
    standIn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(standIn.waitForStarted());
    const qint64 standInPid = standIn.processId();
    UpdateManagerTestAccess::Options options;
    options.processId = [standInPid] { return standInPid; };
    bool quitRequested = false;
    options.quit = [&] {
        quitRequested = true;
        standIn.kill();
        standIn.waitForFinished();
    };
    const auto updates = installer(installFolder(), std::move(options));

    serve(release);
    await(updates->check(true));
    ASSERT_EQ(updates->state(), UpdateState::available());
    auto installation = updates->install();
    // Allows up to 30 s for the new program to start from the replaced folder and write its
    // marker, then waits for the work folders to be removed.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker(QStringLiteral("new"))); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return workFolders().isEmpty(); }));

    EXPECT_TRUE(quitRequested);
    // After the hand-off the state stays installing.
    EXPECT_EQ(updates->state(), UpdateState::installing());
    QMap<QString, QByteArray> installed = folderSnapshot(installFolder());
    // Apart from the signature list added by packaging, the installed folder matches the release
    // folder file for file.
    EXPECT_TRUE(installed.remove(QStringLiteral("share/pellvesk/files.sig")));
    EXPECT_EQ(installed, folderSnapshot(releaseFolder()));
    EXPECT_EQ(Bundle(installFolder()).shortVersion(), QStringLiteral("1.3"));
    // The backup made during the swap is removed once the new version is in place.
    EXPECT_FALSE(QFileInfo::exists(SwapScript::backupPath(installFolder())));
    EXPECT_EQ(readFile(marker(QStringLiteral("new"))).trimmed(),
              QFile::encodeName("started " + installFolder() + "/bin/pellvesk"));
    // The old program was not started again.
    EXPECT_FALSE(QFile::exists(marker(QStringLiteral("old"))));
    EXPECT_EQ(server.downloadCount(), 1);
    const auto download = server.lastDownload();
    ASSERT_TRUE(download);
    // The download asks for identity encoding, so the bytes received are the ones the manifest's
    // size and digest describe.
    const auto encoding = download->headers.find("Accept-Encoding");
    ASSERT_NE(encoding, download->headers.end());
    EXPECT_EQ(encoding->second, "identity") << "the package as it lies on the server";
}

TEST_F(UpdateInstall, FailuresLeaveTheInstallAsItWas)
{
    ScopedKitLanguage language("en");
    const QString damaged = QStringLiteral("Update failed: The package is damaged. Please try again later.");
    // What is wrong in words; which entry, only in the log.
    const QString notSigned = QStringLiteral("Update failed: The package is not properly signed.");
    const QString notAnApp = QStringLiteral("Update failed: The package does not contain an app.");
    const QString manual = QStringLiteral(
        "The app is not allowed to replace itself where it is. The package opens in your "
        "browser – please install it by hand.");
    const QString outside = temp.path() + QStringLiteral("/outside");

    // Each row sets up one way an installation fails and the text it must end with; after each row
    // the loop checks that the failure left nothing behind.
    struct Row {
        const char* what;
        // Adjusts the release (and what the server sends); may return another running install.
        std::function<std::optional<QString>(UpdateManifest&, UpdateManagerTestAccess::Options&)> setUp;
        QString text;
        // browser marks rows that expect the manual-install fallback, which opens the package URL
        // instead of downloading it.
        bool browser = false;
        // Called once the download runs (for Cancel).
        std::function<void(UpdateManager&)> whileDownloading;
        // The swap script was started, and called off again.
        bool scriptStarted = false;
    };
    // Returns a setUp that points the manifest at one package, with optional serving options, and
    // keeps the default running install.
    const auto withPackage = [&](const QString& package, UpdateServer::Package serving = {}) {
        return [=, this](UpdateManifest& manifest, UpdateManagerTestAccess::Options&) -> std::optional<QString> {
            manifest = manifestFor(package, serving);
            return std::nullopt;
        };
    };
    // Zips a minimal install plus extra entries by hand and signs the entry list, so it can build
    // entries the packaging script never produces.
    const auto handMade = [&](const char* name, std::vector<ZipEntry> extra) {
        std::vector<ZipEntry> entries{{"pellvesk/", ZipEntry::Type::folder, "", 0755},
                                      {"pellvesk/bin/", ZipEntry::Type::folder, "", 0755},
                                      {"pellvesk/bin/pellvesk", ZipEntry::Type::file, "#!/bin/sh\n", 0755}};
        entries.insert(entries.end(), extra.begin(), extra.end());
        entries.push_back(signatureEntry(entries, key));
        const QString path = packages() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(writeZip(path, entries)) << name;
        return path;
    };
    // Returns a change that rewrites one key of the info file and keeps the others, giving
    // packages whose metadata disagrees with the manifest.
    const auto infoWith = [](const char* key, const char* value) {
        return [=](const QString& folder) {
            QFile file(Bundle::infoFilePath(folder));
            file.open(QIODevice::ReadOnly);
            QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
            file.close();
            info.insert(QLatin1String(key), QLatin1String(value));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(QJsonDocument(info).toJson());
        };
    };
    // A second key, for the package signed with the wrong key.
    TestSigningKey otherKey;
    // Added after signing: zip puts it into the signed package.
    const QString unlisted = makePackage(QStringLiteral("unlisted.zip"));
    {
        // The extra folder has the same top folder as the package, so zip adds the file under it,
        // next to the signed files, without a place in the signed list.
        const QString extra = temp.path() + QStringLiteral("/extra/pellvesk/libexec/pellvesk");
        QDir().mkpath(extra);
        QFile file(extra + QStringLiteral("/extra"));
        file.open(QIODevice::WriteOnly);
        file.write("not signed");
        file.close();
        QProcess zip;
        zip.setWorkingDirectory(temp.path() + QStringLiteral("/extra"));
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-q"), QStringLiteral("-r"), unlisted, QStringLiteral("pellvesk")});
        ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
    }
    // A second top-level install folder is zipped into an otherwise good package, so the package
    // no longer holds a single install folder.
    const QString twoFolders = makePackage(QStringLiteral("two.zip"));
    {
        const QString other = temp.path() + QStringLiteral("/second");
        ASSERT_TRUE(makeInstallFolder(other + QStringLiteral("/other"), QStringLiteral("1.3"), QStringLiteral("12")));
        QProcess zip;
        zip.setWorkingDirectory(other);
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-q"), QStringLiteral("-r"), twoFolders, QStringLiteral("other")});
        ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
    }
    // The list names one byte where the entry holds 8 MiB (a few kilobytes zipped).
    const QString larger = [&] {
        std::vector<ZipEntry> entries{{"pellvesk/", ZipEntry::Type::folder, "", 0755},
                                      {"pellvesk/bin/", ZipEntry::Type::folder, "", 0755},
                                      {"pellvesk/bin/pellvesk", ZipEntry::Type::file, "#!/bin/sh\n", 0755},
                                      {"pellvesk/share/pellvesk/zeros", ZipEntry::Type::file, "0", 0644}};
        // The list is signed while the entry holds one byte, and the 8 MiB is put in only
        // afterwards; this order is what makes the listed size wrong.
        entries.push_back(signatureEntry(entries, key));
        entries[3].data = std::string(8 * 1024 * 1024, '0');
        const QString path = packages() + QStringLiteral("/larger.zip");
        EXPECT_TRUE(writeZip(path, entries));
        return path;
    }();
    // The package sent compressed although the download asked for it as it is.
    UpdateServer::Package compressed;
    // The server sends the good package gzipped with a Content-Encoding header; the expected
    // damaged text shows the bytes are checked as they arrive.
    compressed.headers = {{"Content-Encoding", "gzip"}};
    compressed.bytes = gzipped(readFile(goodPackage).toStdString());
    ASSERT_FALSE(compressed.bytes.empty());
    const QString sharedPrefix = temp.path() + QStringLiteral("/usr-local");
    // An install folder with a lib folder next to it, used as the running install for the
    // shared-prefix row, which expects the manual text and no download.
    ASSERT_TRUE(makeInstallFolder(sharedPrefix, QStringLiteral("1.2"), QStringLiteral("10")));
    ASSERT_TRUE(QDir().mkpath(sharedPrefix + QStringLiteral("/lib")));

    std::vector<Row> rows{
        {"size differs",
         [&](UpdateManifest& m, auto&) {
             // One byte more than the file, so the size check fails.
             m.size += 1;
             return std::nullopt;
         },
         damaged},
        {"digest differs",
         [&](UpdateManifest& m, auto&) {
             // 64 hex characters, well formed but not the file's digest.
             m.sha256 = QString(64, QLatin1Char('a'));
             return std::nullopt;
         },
         damaged},
        {"another identifier",
         withPackage(makePackage(QStringLiteral("id.zip"), infoWith("CFBundleIdentifier", "com.quenlaris.nova"))),
         QStringLiteral("Update failed: The package belongs to a different app.")},
        {"another version",
         withPackage(makePackage(QStringLiteral("version.zip"), infoWith("CFBundleShortVersionString", "1.4"))),
         damaged},
        {"another build", withPackage(makePackage(QStringLiteral("build.zip"), infoWith("CFBundleVersion", "13"))),
         damaged},
        {"signed with another key", withPackage(makePackage(QStringLiteral("otherkey.zip"), {}, &otherKey)), notSigned},
        {"an unlisted file", withPackage(unlisted), notSigned},
        {"two install folders", withPackage(twoFolders), notAnApp},
        {"an entry larger than its listed size", withPackage(larger), damaged},
        {"a compressed package",
         [&](UpdateManifest& m, auto&) {
             // The manifest describes the plain package, and then the server is set to send the
             // gzipped bytes in its place.
             m = manifestFor(goodPackage);
             server.setPackage(m.fileName.toStdString(), compressed);
             return std::nullopt;
         },
         damaged},
        {"no install folder", withPackage(handMade("none.zip", {})), notAnApp},
        {"a .. entry", withPackage(handMade("dotdot.zip", {{"pellvesk/../../outside", ZipEntry::Type::file, "x"}})),
         damaged},
        {"an absolute path",
         withPackage(handMade("absolute.zip", {{outside.toStdString(), ZipEntry::Type::file, "x"}})), damaged},
        {"an escaping link",
         withPackage(handMade("link.zip", {{"pellvesk/bin/etc", ZipEntry::Type::link, "../../../../../etc"}})),
         damaged},
        {"an oversize stream",
         [&](UpdateManifest& m, auto&) {
             m = manifestFor(goodPackage);
             // The manifest claims 100 bytes fewer than the server sends, and the response carries
             // a length.
             m.size -= 100;
             return std::nullopt;
         },
         damaged},
        {"an oversize stream without length",
         [&](UpdateManifest& m, auto&) {
             UpdateServer::Package chunked;
             chunked.chunked = true;
             m = manifestFor(goodPackage, chunked);
             // Here the server sends no length, so the extra bytes can only be caught while
             // reading.
             m.size -= 100;
             return std::nullopt;
         },
         damaged},
        {"no package on the server",
         [&](UpdateManifest& m, auto&) {
             // The URL names a file the server does not have, which gives a 404.
             m.url = server.packageUrl(QStringLiteral("missing.zip"));
             return std::nullopt;
         },
         QStringLiteral("Update failed: 127.0.0.1 returned an unexpected answer (HTTP 404).")},
        {"a file name that leaves the work folder",
         [&](UpdateManifest& m, auto&) {
             // A name with .. in front; this row expects the not-an-app text.
             m.fileName = QStringLiteral("../PellVesk-1.3.zip");
             return std::nullopt;
         },
         notAnApp},
        {"not a zip",
         [&](UpdateManifest& m, auto&) {
             // The same zip bytes under a .tar name are refused, so the name's extension decides;
             // the upper-case .ZIP case in VerificationDetailsThatPass is accepted.
             QFile::copy(goodPackage, packages() + QStringLiteral("/PellVesk-1.3.tar"));
             m = manifestFor(packages() + QStringLiteral("/PellVesk-1.3.tar"));
             return std::nullopt;
         },
         notAnApp},
        {"Cancel",
         [&](UpdateManifest& m, auto&) {
             UpdateServer::Package stalled;
             // The server stops after 1000 bytes, so the download is still running when Cancel is
             // pressed.
             stalled.stallAfter = 1000;
             m = manifestFor(goodPackage, stalled);
             return std::nullopt;
         },
         QStringLiteral("Update failed: Operation canceled"), false,
         [](UpdateManager& updates) { updates.cancelDownload(); }},
        {"the quit that never comes",
         [&](UpdateManifest& m, UpdateManagerTestAccess::Options& o) {
             m = manifestFor(goodPackage);
             // The grace after the quit is only 300 ms and the process never ends; this is the
             // only row where the swap script is started and then called off.
             o.delay = pauses(300ms);
             return std::nullopt;
         },
         QStringLiteral("Update failed: PellVesk could not quit."),
         false,
         {},
         true},
        {"a shared prefix", [&](UpdateManifest&, auto&) { return std::optional<QString>(sharedPrefix); }, manual, true},
        {"plain http without the test switch",
         [&](UpdateManifest&, UpdateManagerTestAccess::Options& o) {
             // Without the test switch, the plain http loopback URL is refused with the signature
             // text for 127.0.0.1.
             o.allowLoopbackHttp = false;
             return std::nullopt;
         },
         QStringLiteral("Update failed: The update information is not signed by 127.0.0.1.")},
    };

    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateManifest manifest = release;
        UpdateManagerTestAccess::Options options;
        QList<QUrl> opened;
        // The URLs opened and the quit request are only recorded here; nothing is opened or quit.
        options.openUrl = [&](const QUrl& url) { opened.append(url); };
        bool quitRequested = false;
        options.quit = [&] { quitRequested = true; };
        // A process that stands in for the program and never ends.
        QProcess standIn;
        standIn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        ASSERT_TRUE(standIn.waitForStarted());
        const qint64 standInPid = standIn.processId();
        options.processId = [standInPid] { return standInPid; };
        // setUp may change the manifest and options and may name another running install;
        // otherwise the fixture's install is used.
        const std::optional<QString> running = row.setUp(manifest, options);
        const QString runningFolder = running.value_or(installFolder());
        // Snapshot of the running folder before installing, compared with the folder after the
        // failure.
        const QMap<QString, QByteArray> before = folderSnapshot(runningFolder);
        const int downloadsBefore = server.downloadCount();

        const auto updates = installer(runningFolder, std::move(options));
        // The release is set directly, without a check, so every row starts from the same
        // available state.
        UpdateManagerTestAccess::setAvailable(*updates, manifest);
        qint64 scriptPid = 0;
        // The script pid is read on every state change and the largest value seen is kept, so a
        // later zero does not hide a script that was started.
        QObject::connect(updates.get(), &UpdateManager::stateChanged,
                         [&] { scriptPid = std::max(scriptPid, UpdateManagerTestAccess::swapScriptPid(*updates)); });
        auto installation = updates->install();
        if (row.whileDownloading) {
            // Cancel waits until some bytes have arrived, so it stops a running download and not
            // its start.
            ASSERT_TRUE(waitUntil([&] { return updates->state().fraction() > 0; }));
            row.whileDownloading(*updates);
        }
        // Allows 20 s for the slowest rows to reach the failed state.
        ASSERT_TRUE(waitUntil([&] { return updates->state().is(UpdateState::Case::failed); }, 20000));

        EXPECT_EQ(updates->state().text(), row.text);
        EXPECT_EQ(updates->available(), manifest) << "the release is still offered";
        EXPECT_EQ(opened, row.browser ? QList<QUrl>{manifest.url} : QList<QUrl>{});
        if (row.browser) {
            EXPECT_EQ(server.downloadCount(), downloadsBefore) << "nothing is downloaded";
        }
        // No failure may leave a work folder; the names are printed if one remains.
        EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(folderSnapshot(runningFolder), before);
        EXPECT_FALSE(QFileInfo::exists(SwapScript::backupPath(runningFolder)));
        // outside is where the .. and absolute-path entries would have written.
        EXPECT_FALSE(QFileInfo::exists(outside));
        // In each row, quit is requested exactly when a swap script was started.
        EXPECT_EQ(scriptPid > 0, row.scriptStarted);
        EXPECT_EQ(quitRequested, row.scriptStarted);
        if (scriptPid > 0) {
            // The called-off script must exit; a process that ended but was not reaped counts as
            // gone.
            EXPECT_TRUE(waitUntil([&] { return !processRuns(scriptPid); })) << "the swap script was called off";
        }
        // settle() lets late events run, so a program started after all would have written its
        // marker before the checks below.
        settle();
        EXPECT_FALSE(QFile::exists(marker(QStringLiteral("new"))));
        EXPECT_FALSE(QFile::exists(marker(QStringLiteral("old"))));
        // Releases any stall and ends the sleep process, so the next row starts clean.
        server.releaseStall();
        standIn.kill();
        standIn.waitForFinished();
    }
}

TEST_F(UpdateInstall, ReadOnlyFolderFallsBackToTheBrowser)
{
    // Root can write into a folder whatever its mode says, so the fallback would not be reached.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into a read-only folder; run as a user to see the fallback";
    ScopedKitLanguage language("en");
    UpdateManagerTestAccess::Options options;
    QList<QUrl> opened;
    options.openUrl = [&](const QUrl& url) { opened.append(url); };
    const auto updates = installer(installFolder(), std::move(options));
    UpdateManagerTestAccess::setAvailable(*updates, release);
    // Owner read and execute only: the folder cannot be written, and the fallback follows without
    // any download.
    ASSERT_TRUE(QFile::setPermissions(installFolder(), QFile::ReadOwner | QFile::ExeOwner));
    await(updates->install());
    // Write permission comes back before any expectation, so a failing check cannot leave the
    // folder locked against cleanup.
    QFile::setPermissions(installFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(updates->state().text().startsWith(QStringLiteral("The app is not allowed to replace itself")));
    EXPECT_EQ(opened, QList<QUrl>{release.url});
    EXPECT_EQ(server.downloadCount(), 0);
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(UpdateInstall, ACheckEndingDuringTheDownloadChangesNothing)
{
    ScopedKitLanguage language("en");
    UpdateServer::Package stalled;
    stalled.stallAfter = 1000;
    // The download stalls after 1000 bytes, so it is still running when the held check answer
    // arrives.
    release = manifestFor(goodPackage, stalled);
    const auto updates = installer(installFolder(), {});
    UpdateManagerTestAccess::setAvailable(*updates, release);

    UpdateManifest rebuilt = release;
    // The check would find a newer build, 13; the expectations below show the running download
    // keeps build 12.
    rebuilt.build = QStringLiteral("13");
    serve(rebuilt);
    // Held answers keep the check in the checking state while the installation starts.
    server.holdAnswers();
    auto checking = updates->check(true);
    ASSERT_EQ(updates->state(), UpdateState::checking());
    // "Update now" while the check waits for its answer.
    auto installation = updates->install();
    ASSERT_TRUE(waitUntil([&] { return updates->state().fraction() > 0; }));
    const UpdateState downloading = updates->state();
    EXPECT_TRUE(downloading.is(UpdateState::Case::downloading));

    auto second = updates->install();
    EXPECT_TRUE(second.isReady()) << "one installation at a time";
    const int queries = server.queryCount();
    // The window request starts no check during a download; the query count shows this.
    updates->requestWindow();
    settle();
    EXPECT_EQ(server.queryCount(), queries) << "the window entry starts no check during a download";

    server.releaseAnswers();
    ASSERT_TRUE(waitUntil([&] { return checking.isReady(); }));
    // Once the held answer arrives, the state is still the same downloading fraction, the release
    // is still the old one and lastCheck is still unset.
    EXPECT_EQ(updates->state(), downloading);
    EXPECT_EQ(updates->available(), release);
    EXPECT_FALSE(updates->lastCheck().isValid());
    EXPECT_EQ(server.downloadCount(), 1);

    // Cancel ends the download, and the installation fails with the cancel text.
    updates->cancelDownload();
    ASSERT_TRUE(waitUntil([&] { return installation.isReady(); }));
    EXPECT_EQ(updates->state(), UpdateState::failed(QStringLiteral("Update failed: Operation canceled")));
    closeUpdateWindow();
}

TEST_F(UpdateInstall, ProgressIsTheShareOfTheManifestSize)
{
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "without a length" : "with a length");
        UpdateServer::Package stalled;
        stalled.chunked = chunked;
        // The stall is at half the package, so progress climbs to that share and stops there.
        stalled.stallAfter = size_t(QFileInfo(goodPackage).size() / 2);
        release = manifestFor(goodPackage, stalled);
        const auto updates = installer(installFolder(), {});
        UpdateManagerTestAccess::setAvailable(*updates, release);
        QList<double> fractions;
        QObject::connect(updates.get(), &UpdateManager::stateChanged, [&] {
            if (updates->state().is(UpdateState::Case::downloading))
                fractions.append(updates->state().fraction());
        });
        auto installation = updates->install();
        // Progress is bytes received over the manifest size: for a package of 10001 bytes the
        // stall is at 5000, which gives 5000/10001.
        const double half = double(*stalled.stallAfter) / double(release.size);
        ASSERT_TRUE(waitUntil([&] { return updates->state() == UpdateState::downloading(half); }));
        // Progress starts at zero and never drops; in the chunked run, where the server sends no
        // length, the manifest size is used all the same.
        EXPECT_EQ(fractions.first(), 0.0);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        updates->cancelDownload();
        ASSERT_TRUE(waitUntil([&] { return installation.isReady(); }));
        EXPECT_TRUE(updates->state().is(UpdateState::Case::failed));
        EXPECT_TRUE(workFolders().isEmpty());
    }
}

TEST_F(UpdateInstall, VerificationDetailsThatPass)
{
    const QString anonymous = temp.path() + QStringLiteral("/anonymous");
    // An install with an empty identifier, for the cases about identifiers.
    ASSERT_TRUE(makeInstallFolder(anonymous, QStringLiteral("1.2"), QStringLiteral("10"), QString()));
    // The same bytes with an upper-case extension, which must still count as a zip.
    const QString capitals = packages() + QStringLiteral("/PellVesk-1.3.ZIP");
    ASSERT_TRUE(QFile::copy(goodPackage, capitals));
    // An info file with no identifier key but with version and build.
    const QString noIdentifier = makePackage(QStringLiteral("noid.zip"), [](const QString& folder) {
        QFile info(Bundle::infoFilePath(folder));
        info.open(QIODevice::WriteOnly | QIODevice::Truncate);
        info.write(R"({"CFBundleShortVersionString": "1.3", "CFBundleVersion": "12"})");
    });
    const struct {
        const char* what;
        QString package;
        std::function<void(UpdateManifest&)> change;
        QString running;
        bool passes;
    } cases[] = {
        {"upper-case digest", goodPackage, [](UpdateManifest& m) { m.sha256 = m.sha256.toUpper(); }, installFolder(),
         true},
        {"empty build skips the build", goodPackage, [](UpdateManifest& m) { m.build.clear(); }, installFolder(), true},
        {"zip in capitals", capitals, {}, installFolder(), true},
        {"no identifier on either side", noIdentifier, {}, anonymous, true},
        {"no identifier in the package only", noIdentifier, {}, installFolder(), false},
        {"an identifier in the package only", goodPackage, {}, anonymous, false},
    };
    // Each case unpacks into its own numbered folder, so no case writes over an earlier one.
    int n = 0;
    for (const auto& c : cases) {
        UpdateManifest manifest = manifestFor(c.package);
        if (c.change)
            c.change(manifest);
        const auto updates = installer(c.running, {});
        const QString into = temp.path() + QStringLiteral("/verify%1/neu").arg(n++);
        bool passed = false;
        try {
            // Returns the unpacked install folder; a pass means that folder reads as version 1.3.
            const QString folder = updates->unpackAndVerify(c.package, manifest, into);
            passed = Bundle(folder).shortVersion() == QStringLiteral("1.3");
        } catch (const UpdateError& error) {
            // An identifier mismatch is the only failure expected here; any other kind fails this
            // expectation.
            EXPECT_EQ(error.kind(), UpdateError::Kind::wrongApp) << c.what;
        }
        EXPECT_EQ(passed, c.passes) << c.what;
    }
}

TEST_F(UpdateInstall, AStalledDownloadEndsByItsIdleTimeOut)
{
    ScopedKitLanguage language("en");
    UpdateServer::Package stalled;
    stalled.stallAfter = 1000;
    release = manifestFor(goodPackage, stalled);
    UpdateManagerTestAccess::Options options;
    // A 500 ms idle timeout ends a download that receives nothing, with no Cancel.
    options.downloadIdleTimeout = 500ms;
    const auto updates = installer(installFolder(), std::move(options));
    UpdateManagerTestAccess::setAvailable(*updates, release);
    const auto started = std::chrono::steady_clock::now();
    auto installation = updates->install();
    ASSERT_TRUE(waitUntil([&] { return installation.isReady(); }, 10000)) << "the stalled download ends by itself";
    // Well under the 10 s wait, so the timeout ended the download and not the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(updates->state(), UpdateState::failed(QStringLiteral("Update failed: Operation canceled")));
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_EQ(folderSnapshot(installFolder()), installedBefore);
}

// Runs inside the private mount namespace with a small disk of its own that
// UpdateUnpack.AFullDiskIsSaidInWords makes; never on its own. The package
// (8 MiB) is downloaded into a cache on the disk of 4 MiB.
TEST_F(UpdateInstall, DISABLED_DownloadOnASmallDisk)
{
    const QString disk = qEnvironmentVariable("PV_SMALL_DISK");
    // Set by the test that makes the small disk; when it is missing, the test fails at once.
    ASSERT_FALSE(disk.isEmpty());
    ScopedKitLanguage language("en");
    const QByteArray cacheBefore = qgetenv("XDG_CACHE_HOME");
    // The cache is moved onto the small disk, so the download is written there.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(disk));
    UpdateManifest big = release;
    big.fileName = QStringLiteral("PellVesk-big.zip");
    big.url = server.packageUrl(big.fileName);
    big.size = 8 * 1024 * 1024;
    // 8 MiB of filler, twice the disk's size; the manifest size matches, so only the disk can stop
    // the download.
    server.setPackage(big.fileName.toStdString(), {200, std::string(size_t(big.size), 'z')});
    const auto updates = installer(installFolder(), {});
    UpdateManagerTestAccess::setAvailable(*updates, big);
    await(updates->install());
    // The cache variable is restored before the check, so a failing expectation does not leave it
    // changed.
    qputenv("XDG_CACHE_HOME", cacheBefore);
    EXPECT_EQ(updates->state().text(), QStringLiteral("Update failed: Not enough space on the disk for the update. "
                                                      "Please free some space and try again."));
}
