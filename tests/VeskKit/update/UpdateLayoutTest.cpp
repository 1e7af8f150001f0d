/*
 * Tests how update packages are made, signed, checked, unpacked and swapped in, driving the real
 * package script, hand-made zips, the UpdateManager, the swap script and the start-up repair
 * against folders in a temporary tree. Helpers sign a folder's files and links into a signature
 * file, zip a folder, run the package script with its own TMPDIR, and read zip entry modes back
 * through libarchive. Before each test the UpdateLayout fixture writes a private key, a release
 * folder at version 1.3 build 12 and an empty tmp folder; afterwards it restores owner rights and
 * deletes the whole tree. Table-driven tests give each row its own numbered folders so rows never
 * see one another's files.
 */
#include "EventLoopWait.h"
#include "update/PackageArchive.h"
#include "update/SwapLock.h"
#include "update/SwapScript.h"
#include "update/UpdateError.h"
#include "update/UpdateManager.h"
#include "update/UpdateRepair.h"
#include "update/UpdateWorkFolder.h"
#include "Sha256.h"
#include "UpdateTestSupport.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Used as the manager's delay: only a request of exactly 600 ms really sleeps, and any other
// request waits a year, so a test that reaches a different delay stalls rather than passing
// quickly.
QCoro::Task<> quickPause(std::chrono::milliseconds requested)
{
    if (requested == 600ms)
        co_await QCoro::sleepFor(requested);
    else
        co_await QCoro::sleepFor(std::chrono::hours(24 * 365));
}

// Permission bits of the path itself, setuid, setgid and sticky included; lstat does not follow a
// link, and the result is 0 when lstat fails, for example on a missing path.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Signs a folder's files and links as scripts/package would, so that a test
// can make signed packages the script itself refuses to make. A link counts
// as a link whatever it points to (a folder, nothing), and is not followed.
void signFolder(const QString& folder, const TestSigningKey& key)
{
    QStringList paths;
    // System keeps dangling links and other special entries in the walk, Hidden keeps dot files,
    // and NoDotAndDotDot drops the . and .. entries.
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // isSymLink is tested first because isDir follows links: a link to a folder would
        // otherwise be left out of the list.
        if (info.isSymLink() || !info.isDir())
            paths.append(QDir(folder).relativeFilePath(info.filePath()));
    }
    // Sorting gives the signed list a fixed order whatever order the walk returned.
    paths.sort();
    QJsonArray files;
    for (const QString& path : paths) {
        const QString full = folder + QLatin1Char('/') + path;
        const QFileInfo info(full);
        QJsonObject entry{{QStringLiteral("path"), path}};
        // A link is hashed over its target text as read_symlink returns it, not over what it
        // points to, so dangling links and links to folders can be signed too; a link never counts
        // as executable.
        if (info.isSymLink()) {
            const QByteArray target = QByteArray::fromStdString(
                std::filesystem::read_symlink(QFile::encodeName(full).toStdString()).string());
            entry.insert(QStringLiteral("kind"), QStringLiteral("link"));
            entry.insert(QStringLiteral("sha256"),
                         QString::fromLatin1(QCryptographicHash::hash(target, QCryptographicHash::Sha256).toHex()));
            entry.insert(QStringLiteral("executable"), false);
        } else {
            // A file records its size, its content hash and whether the owner execute bit is set.
            entry.insert(QStringLiteral("kind"), QStringLiteral("file"));
            entry.insert(QStringLiteral("size"), info.size());
            entry.insert(QStringLiteral("sha256"), Sha256::hexOfFile(full));
            entry.insert(QStringLiteral("executable"), bool(modeOf(full) & S_IXUSR));
        }
        files.append(entry);
    }
    // The compact JSON of the files object is the text the key signs; the signature file is
    // written only after the list is built.
    const QByteArray list = QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Compact);
    QFile signature(folder + QStringLiteral("/share/pellvesk/files.sig"));
    signature.open(QIODevice::WriteOnly | QIODevice::Truncate);
    signature.write(key.token(list).toLatin1());
}

// Zips parent/name into output with the zip tool, recursing with -r and storing links as links
// with -y; entry names start at name because zip runs in parent. True only when zip ends within 60
// s with exit code 0.
bool zipFolder(const QString& parent, const QString& name, const QString& output)
{
    QProcess zip;
    zip.setWorkingDirectory(parent);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"), output, name});
    return zip.waitForFinished(60000) && zip.exitCode() == 0;
}

// ok is true only for a normal exit with code 0 inside the time limit; log holds stdout and stderr
// merged.
struct ScriptRun {
    bool ok = false;
    QString log;
};

// scripts/package with its arguments as given, run in `workingFolder`.
ScriptRun package(const QString& workingFolder, const QStringList& arguments, const QString& tmp,
                  const QMap<QString, QString>& variables = {})
{
    QProcess script;
    script.setWorkingDirectory(workingFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // TMPDIR sends the script's scratch copies into the fixture's tmp folder, so tests can check
    // it is left empty.
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    // Extra variables are inserted after the inherited ones and so override them, as CDPATH does
    // in PackageScriptTakesRelativePaths.
    for (auto it = variables.begin(); it != variables.end(); ++it)
        environment.insert(it.key(), it.value());
    script.setProcessEnvironment(environment);
    // Merged channels keep a refusal in log whichever stream the script writes it to.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(PV_SOURCE_DIR "/scripts/package"), arguments);
    const bool finished = script.waitForFinished(60000);
    return {finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
            QString::fromUtf8(script.readAll())};
}

// Modes of the zip's entries by name.
QMap<QString, int> zipModes(const QString& path)
{
    QMap<QString, int> modes;
    archive* zip = archive_read_new();
    archive_read_support_format_zip(zip);
    // A zip that cannot be opened yields an empty map; otherwise reading stops at the first header
    // that is not ARCHIVE_OK. Folder entries keep their trailing slash in the key, and only
    // permission bits are stored.
    if (archive_read_open_filename(zip, QFile::encodeName(path).constData(), 65536) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(zip, &entry) == ARCHIVE_OK)
            modes.insert(QString::fromUtf8(archive_entry_pathname(entry)), int(archive_entry_perm(entry)));
    }
    // Freed whether or not the open succeeded.
    archive_read_free(zip);
    return modes;
}

// Each test starts from UpdateFixture's state plus a private key at key.pem, a release folder
// whose app leaves the started-new marker when it runs, and a tmp folder for the package script.
class UpdateLayout : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        ASSERT_TRUE(key.writePrivateKey(keyFile()));
        ASSERT_TRUE(makeInstallFolder(release(), QStringLiteral("1.3"), QStringLiteral("12"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("new"))));
        // The script's TMPDIR has to exist before any run.
        ASSERT_TRUE(QDir().mkpath(tmp()));
    }
    void TearDown() override
    {
        // Read-only folders of a test must not outlive it, nor names Qt
        // cannot spell (a file name that is not UTF-8).
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), temp.path()});
        // Rights are restored first because entries inside a 0555 folder cannot be unlinked; --
        // keeps the path from being read as an option.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), temp.path()});
    }
    QString keyFile() const { return temp.path() + QStringLiteral("/key.pem"); }
    QString release() const { return temp.path() + QStringLiteral("/release/PellVesk"); }
    QString tmp() const { return temp.path() + QStringLiteral("/tmp"); }
    // Path of the file an app leaves when started; which tells the old app's marker from the new
    // one's.
    QString marker(const QString& which) const { return temp.path() + QStringLiteral("/started-") + which; }

    // Builds a manifest whose file name, size and SHA-256 match the package and registers the
    // package's bytes with the test server under that name with status 200, so fetching the
    // manifest's URL returns exactly this file.
    UpdateManifest manifestFor(const QString& package)
    {
        UpdateManifest manifest = sampleManifest(server.packageUrl(QFileInfo(package).fileName()));
        manifest.fileName = QFileInfo(package).fileName();
        manifest.size = QFileInfo(package).size();
        manifest.sha256 = Sha256::hexOfFile(package);
        server.setPackage(manifest.fileName.toStdString(), {200, readFile(package).toStdString()});
        return manifest;
    }
};

}  // namespace

TEST_F(UpdateLayout, ReadOnlyFoldersInstallAndAreCleanedUp)
{
    // Read-only folders in the running install and in the release, each with a file.
    for (const QString& folder : {installFolder(), release()}) {
        // Each tree gets a file in its libexec tool folder before that folder is made read-only,
        // since nothing can be written into it afterwards.
        QFile inside(folder + QStringLiteral("/libexec/pellvesk/tool"));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("tool\n");
        inside.close();
    }
    // The running install becomes version 1.2 build 10, whose app leaves the old marker, so the
    // swap to 1.3 can be told apart.
    ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10"),
                                  QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("old"))));
    // 0555 leaves the folder without owner write, so packing, swapping and deleting it all have to
    // cope with that.
    ASSERT_EQ(chmod(QFile::encodeName(installFolder() + QStringLiteral("/libexec/pellvesk")).constData(), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(release() + QStringLiteral("/libexec/pellvesk")).constData(), 0555), 0);
    const QString zip = temp.path() + QStringLiteral("/PellVesk-1.3.zip");
    // The release is packed by the real script; its zip must record that folder as 0755 despite
    // 0555 on disk.
    const ScriptRun made = package(temp.path(), {QStringLiteral("--key"), keyFile(), release(), zip}, tmp());
    ASSERT_TRUE(made.ok) << made.log.toStdString();
    EXPECT_EQ(zipModes(zip).value(QStringLiteral("pellvesk/libexec/pellvesk/")), 0755)
        << "folders go in with owner rwx";
    EXPECT_TRUE(QDir(tmp()).isEmpty()) << "the script's own copy is removed";

    // A sleeping process takes the running app's place: the manager sees its pid, and the quit
    // option kills it and waits for it to end.
    QProcess standIn;
    standIn.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(standIn.waitForStarted());
    const qint64 standInPid = standIn.processId();
    UpdateManagerTestAccess::Options options;
    // Only the 600 ms pause is honoured; see quickPause.
    options.delay = quickPause;
    options.processId = [standInPid] { return standInPid; };
    options.quit = [&] {
        standIn.kill();
        standIn.waitForFinished();
    };
    const auto updates = manager(std::move(options));
    UpdateManagerTestAccess::setAvailable(*updates, manifestFor(zip));
    // The returned task is held while the test polls for the new app's marker, printing the
    // manager's state text on failure.
    auto installation = updates->install();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker(QStringLiteral("new"))); }, 30000))
        << updates->state().text().toStdString();
    const QString backup = SwapScript::backupPath(installFolder());
    // Removing the backup and the work folder may lag behind the new app's start, hence a second
    // wait.
    ASSERT_TRUE(waitUntil([&] { return workFoldersNow().isEmpty() && !QFileInfo::exists(backup); }))
        << "the backup and the work folder are removed";
    EXPECT_EQ(Bundle(installFolder()).shortVersion(), QStringLiteral("1.3"));
    // The file from the release's read-only folder arrives intact in the swapped install.
    EXPECT_EQ(readFile(installFolder() + QStringLiteral("/libexec/pellvesk/tool")), QByteArray("tool\n"));
    EXPECT_FALSE(QFileInfo::exists(SwapScript::stagingPath(installFolder())));
}

TEST_F(UpdateLayout, UnpackedFoldersGetOwnerRwx)
{
    // A hand-made zip: folders without owner rights, a file in each.
    const QString zip = temp.path() + QStringLiteral("/modes.zip");
    // Folder modes range from 0555 down to 0; unpacking must add owner rwx and keep the group and
    // other bits: 0555 becomes 0755, 0444 becomes 0744 and 0 becomes 0700.
    std::vector<ZipEntry> entries{{"pellvesk/", ZipEntry::Type::folder, "", 0555},
                                  {"pellvesk/bin/", ZipEntry::Type::folder, "", 0444},
                                  {"pellvesk/bin/pellvesk", ZipEntry::Type::file, "#!/bin/sh\n", 0755},
                                  {"pellvesk/share/", ZipEntry::Type::folder, "", 0},
                                  {"pellvesk/share/x", ZipEntry::Type::file, "x", 0444}};
    // The signature entry is built over the entries listed before it, so the unpack's check
    // accepts the zip.
    entries.push_back(signatureEntry(entries, key));
    ASSERT_TRUE(writeZip(zip, entries));
    // Unpacking into a real work folder lets UpdateWorkFolder::remove show that it deletes the
    // unpacked tree.
    const QString work = UpdateWorkFolder::create();
    const QString into = work + QStringLiteral("/neu");
    ASSERT_TRUE(QDir().mkpath(into));
    PackageArchive::unpack(zip, into, key.publicKeyText());
    EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk")), 0755u);
    EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/bin")), 0744u);
    EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/share")), 0700u);
    EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/share/x")), 0444u) << "files keep their modes";
    EXPECT_TRUE(UpdateWorkFolder::remove(work));
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(UpdateLayout, VerificationRefusesWhatLaterUpdatesCouldNotReplace)
{
    // English messages let logDetail texts be compared exactly.
    ScopedKitLanguage language("en");
    // Each row changes a freshly made release before it is signed, zipped and verified by
    // unpackAndVerify.
    const struct {
        const char* what;
        std::function<void(const QString&)> change;
        QString failure;  // empty: passes
    } rows[] = {
        {"the plain release", {}, {}},
        {"a link inside the release",
         [](const QString& f) {
             // A link to a file inside the release is accepted.
             QFile::link(QStringLiteral("../share/pellvesk/Info.json"), f + QStringLiteral("/bin/info"));
         },
         {}},
        {"an extra top-level folder",
         [](const QString& f) {
             QDir().mkpath(f + QStringLiteral("/lib"));
             QFile file(f + QStringLiteral("/lib/libx.so"));
             file.open(QIODevice::WriteOnly);
             file.write("x");
         },
         QStringLiteral("The package does not contain an app.")},
        {"a file at the top",
         [](const QString& f) {
             QFile file(f + QStringLiteral("/README"));
             file.open(QIODevice::WriteOnly);
             file.write("x");
         },
         QStringLiteral("The package does not contain an app.")},
        {"a link that leaves the release's folder",
         [](const QString& f) { QFile::link(QStringLiteral("../.."), f + QStringLiteral("/bin/up")); },
         QStringLiteral("libarchive: pellvesk/bin/up: the link leads outside the package")},
        {"a link to a folder inside the release",
         [](const QString& f) { QFile::link(QStringLiteral("../libexec"), f + QStringLiteral("/bin/lib")); },
         {}},
        {"a link to nothing inside the release",
         [](const QString& f) { QFile::link(QStringLiteral("missing"), f + QStringLiteral("/bin/dangling")); },
         {}},
        {"no exchange tool",
         [](const QString& f) { QFile::remove(f + QStringLiteral("/libexec/pellvesk/exchange-folders")); },
         QStringLiteral("The package does not contain an app.")},
    };
    // n numbers each row's release folder, zip and unpack target so rows stay apart.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString parent = temp.path() + QStringLiteral("/signed%1").arg(n);
        const QString folder = parent + QStringLiteral("/pellvesk");
        ASSERT_TRUE(makeInstallFolder(folder, QStringLiteral("1.3"), QStringLiteral("12")));
        // The plain release has no change function, so it is signed as made.
        if (row.change)
            row.change(folder);
        // Signing by hand gets past the package script's own refusals, so these rows test the
        // updater's checks alone.
        signFolder(folder, key);
        const QString zip = temp.path() + QStringLiteral("/signed%1.zip").arg(n);
        // Links go into the zip as links, so a link that climbs out reaches the unpacker as a
        // link.
        ASSERT_TRUE(zipFolder(parent, QStringLiteral("pellvesk"), zip));
        UpdateManifest manifest = manifestFor(zip);
        const auto updates = manager({});
        QString failure;
        try {
            updates->unpackAndVerify(zip, manifest, temp.path() + QStringLiteral("/verify%1/neu").arg(n));
        } catch (const UpdateError& error) {
            // logDetail is the text compared with the row, for example the libarchive message for
            // the climbing link.
            failure = error.logDetail();
        }
        EXPECT_EQ(failure, row.failure);
        ++n;
    }
}

TEST_F(UpdateLayout, PackageScriptRefusesWhatTheUpdaterWouldRefuse)
{
    // Each row changes a release and runs the package script; a null refusal means the zip must be
    // made and then pass unpackAndVerify, otherwise the script must fail with exactly that message
    // and write no zip.
    const struct {
        const char* what;
        std::function<void(const QString&)> change;
        QString refusal;  // null: the package is made
    } rows[] = {
        {"a link inside the folder",
         [](const QString& f) {
             QFile::link(QStringLiteral("../share/pellvesk/Info.json"), f + QStringLiteral("/bin/info"));
         },
         {}},
        {"a link to the folder's top",
         [](const QString& f) { QFile::link(QStringLiteral(".."), f + QStringLiteral("/bin/top")); },
         {}},
        {"an extra top-level folder",
         [](const QString& f) {
             QDir().mkpath(f + QStringLiteral("/lib"));
             QFile file(f + QStringLiteral("/lib/libx.so"));
             file.open(QIODevice::WriteOnly);
         },
         QStringLiteral("lib: only bin, libexec and share may stand at the top of the folder")},
        {"a hidden top-level file",
         [](const QString& f) {
             QFile file(f + QStringLiteral("/.hidden"));
             file.open(QIODevice::WriteOnly);
         },
         QStringLiteral(".hidden: only bin, libexec and share may stand at the top of the folder")},
        {"share as a link",
         [](const QString& f) {
             // share moves beside the folder and a link takes its place, so a signature written
             // there would land outside the folder.
             QDir().rename(f + QStringLiteral("/share"), f + QStringLiteral("/../share-real"));
             QFile::link(QStringLiteral("../share-real"), f + QStringLiteral("/share"));
         },
         QStringLiteral("share is a link: the signed list must lie in the folder itself")},
        {"a link above the folder",
         [](const QString& f) { QFile::link(QStringLiteral("../.."), f + QStringLiteral("/bin/up")); },
         QStringLiteral("bin/up: the link leads outside the folder (../..)")},
        {"an absolute link",
         [](const QString& f) { QFile::link(QStringLiteral("/etc/passwd"), f + QStringLiteral("/bin/passwd")); },
         QStringLiteral("bin/passwd: the link leads outside the folder (/etc/passwd)")},
        {"share/pellvesk as a link",
         [](const QString& f) {
             QDir().rename(f + QStringLiteral("/share/pellvesk"), f + QStringLiteral("/../pellvesk-real"));
             QFile::link(QStringLiteral("../../pellvesk-real"), f + QStringLiteral("/share/pellvesk"));
         },
         QStringLiteral("share/pellvesk is a link: the signed list must lie in the folder itself")},
        {"a file name that is not UTF-8",
         [](const QString& f) {
             // The name ends in a raw byte that is not valid UTF-8 on its own, so it is built from
             // bytes rather than a QString, and open with O_CREAT and O_EXCL creates it directly.
             const QByteArray name = QFile::encodeName(f) + "/bin/caf\xe9";
             close(open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));
         },
         QStringLiteral("$'bin/caf\\351': the file name is not UTF-8")},
        {"no exchange tool",
         [](const QString& f) { QFile::remove(f + QStringLiteral("/libexec/pellvesk/exchange-folders")); },
         QStringLiteral("%1 holds no libexec/pellvesk/exchange-folders")},
        {"a climb after a name",
         [](const QString& f) { QFile::link(QStringLiteral("pellvesk/../.."), f + QStringLiteral("/bin/back")); },
         QStringLiteral("bin/back: the link leads outside the folder (pellvesk/../..)")},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own numbered case folder, so its zip and any renamed folder stay apart
        // from the other rows.
        const QString folder = temp.path() + QStringLiteral("/case%1/PellVesk").arg(n);
        ASSERT_TRUE(makeInstallFolder(folder, QStringLiteral("1.3"), QStringLiteral("12")));
        // Every row here has a change function, unlike the verification table.
        row.change(folder);
        const QString output = temp.path() + QStringLiteral("/case%1.zip").arg(n);
        const ScriptRun run = package(temp.path(), {QStringLiteral("--key"), keyFile(), folder, output}, tmp());
        if (!row.refusal.isNull()) {
            EXPECT_FALSE(run.ok);
            // A %1 in the refusal stands for the folder's absolute path, as in the missing
            // exchange tool row.
            const QString refusal = row.refusal.contains(QStringLiteral("%1")) ? row.refusal.arg(folder) : row.refusal;
            // The script's whole output, trimmed, must be that one line after the package: prefix.
            EXPECT_EQ(run.log.trimmed(), QStringLiteral("package: ") + refusal);
            EXPECT_FALSE(QFileInfo::exists(output));
        } else {
            EXPECT_TRUE(run.ok) << run.log.toStdString();
            const auto updates = manager({});
            EXPECT_NO_THROW(
                updates->unpackAndVerify(output, manifestFor(output), temp.path() + QStringLiteral("/v%1/neu").arg(n)));
        }
        // Every run, refused or not, must leave the script's TMPDIR empty.
        EXPECT_TRUE(QDir(tmp()).isEmpty());
        // Only the share/pellvesk row makes the pellvesk-real folder, so this check catches a
        // signature written through that link.
        EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/case%1/pellvesk-real/files.sig").arg(n)))
            << "nothing written through a link";
        ++n;
    }
}

TEST_F(UpdateLayout, PackageScriptTakesRelativePaths)
{
    // key, folder and output all relative to the working folder.
    const ScriptRun run = package(temp.path(),
                                  {QStringLiteral("--key"), QStringLiteral("key.pem"),
                                   QStringLiteral("release/PellVesk"), QStringLiteral("out/PellVesk-1.3.zip")},
                                  tmp());
    // The first run fails only because the out folder does not exist yet.
    ASSERT_FALSE(run.ok) << "the output's folder does not exist yet";
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/out")));
    // --key=key.pem checks the joined option form alongside --key key.pem.
    const ScriptRun made = package(
        temp.path(),
        {QStringLiteral("--key=key.pem"), QStringLiteral("release/PellVesk"), QStringLiteral("out/PellVesk-1.3.zip")},
        tmp());
    ASSERT_TRUE(made.ok) << made.log.toStdString();
    const QString zip = temp.path() + QStringLiteral("/out/PellVesk-1.3.zip");
    // The script's output must report the zip's SHA-256.
    EXPECT_TRUE(made.log.contains(QStringLiteral("sha256 ") + Sha256::hexOfFile(zip)));
    const auto updates = manager({});
    EXPECT_NO_THROW(updates->unpackAndVerify(zip, manifestFor(zip), temp.path() + QStringLiteral("/v/neu")));
    // A further run with a new output name in the same out folder must also succeed.
    const ScriptRun spaced = package(temp.path(),
                                     {QStringLiteral("--key"), QStringLiteral("key.pem"),
                                      QStringLiteral("release/PellVesk"), QStringLiteral("out/PellVesk-1.3b.zip")},
                                     tmp());
    EXPECT_TRUE(spaced.ok) << spaced.log.toStdString();
    // With CDPATH set, cd names the folder it went to: not part of the path.
    const ScriptRun cdpath = package(temp.path(),
                                     {QStringLiteral("--key"), QStringLiteral("key.pem"),
                                      QStringLiteral("release/PellVesk"), QStringLiteral("out/PellVesk-1.3c.zip")},
                                     tmp(), {{QStringLiteral("CDPATH"), QStringLiteral(".")}});
    ASSERT_TRUE(cdpath.ok) << cdpath.log.toStdString();
    const QString cdpathZip = temp.path() + QStringLiteral("/out/PellVesk-1.3c.zip");
    EXPECT_NO_THROW(
        updates->unpackAndVerify(cdpathZip, manifestFor(cdpathZip), temp.path() + QStringLiteral("/v3/neu")));
}

TEST_F(UpdateLayout, OldWorkFoldersAreSwept)
{
    // The sweep must delete only old work folders, the read-only one included, and leave the young
    // one, the link in the parent folder and the folder of another name.
    const QString parent = UpdateWorkFolder::parentFolder();
    const QString old = UpdateWorkFolder::create();
    const QString young = UpdateWorkFolder::create();
    const QString oldReadOnly = UpdateWorkFolder::create();
    ASSERT_TRUE(QDir().mkpath(oldReadOnly + QStringLiteral("/neu/pellvesk/libexec")));
    ASSERT_EQ(chmod(QFile::encodeName(oldReadOnly + QStringLiteral("/neu/pellvesk/libexec")).constData(), 0555), 0);
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString link = parent + QStringLiteral("/VeskKit-Update-LINK");
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString otherName = parent + QStringLiteral("/Downloads");
    ASSERT_TRUE(QDir().mkpath(otherName));

    // 2 * 24 * 3600 seconds is two days, past the day that must have passed.
    const std::time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
    const timeval times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
    // elsewhere is aged as well, so that following the link would find an old folder; utimes
    // follows links, so the link's own time is set with lutimes.
    for (const QString& path : {old, oldReadOnly, elsewhere, otherName})
        ASSERT_EQ(utimes(QFile::encodeName(path).constData(), times), 0);
    ASSERT_EQ(lutimes(QFile::encodeName(link).constData(), times), 0);

    UpdateWorkFolder::sweep();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(oldReadOnly));
    EXPECT_TRUE(QFileInfo::exists(young)) << "a day has not passed";
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "a link is no work folder of ours";
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(otherName));
}

TEST_F(UpdateLayout, StartRepairTouchesOnlyWhatIsOurs)
{
    const QString backup = SwapScript::backupPath(installFolder());
    const QString staging = SwapScript::stagingPath(installFolder());
    // Snapshot of the intact install, compared after each repair.
    const QMap<QString, QByteArray> installed = folderSnapshot(installFolder());
    // With no backup or staging present, atStart returns an empty list of what it did.
    EXPECT_TRUE(UpdateRepair::atStart(installFolder()).isEmpty()) << "nothing to do";

    // An install cut short by a copy into its place (bin/pellvesk but no
    // Info.json): the whole backup goes back.
    ASSERT_TRUE(QDir().rename(installFolder(), backup));
    // The install's place now holds only an empty bin/pellvesk, as a partly copied install would.
    ASSERT_TRUE(QDir().mkpath(installFolder() + QStringLiteral("/bin")));
    QFile partial(installFolder() + QStringLiteral("/bin/pellvesk"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    // Staging holds a read-only folder, which the repair must still remove.
    ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/libexec")));
    ASSERT_EQ(chmod(QFile::encodeName(staging + QStringLiteral("/libexec")).constData(), 0555), 0);
    // Two entries come back for the two leftovers, and afterwards the install matches the snapshot
    // while backup and staging are gone.
    EXPECT_EQ(UpdateRepair::atStart(installFolder()).size(), 2);
    EXPECT_EQ(folderSnapshot(installFolder()), installed);
    EXPECT_FALSE(QFileInfo::exists(backup));
    EXPECT_FALSE(QFileInfo::exists(staging));

    // The fresh staging names of this swap script go the same way, but only
    // while no swap holds the lock: then they are the running swap's.
    const QString freshStaging = SwapScript::stagingPrefix(installFolder()) + QStringLiteral("Ab12Cd34");
    // stagingPrefix followed by a suffix gives a name the swap script might make.
    ASSERT_TRUE(makeInstallFolder(freshStaging, QStringLiteral("1.1"), QStringLiteral("9")));
    {
        // While this lock is held, atStart still reports one entry but leaves the fresh staging
        // folder alone.
        const SwapLock swap = SwapLock::tryTake();
        ASSERT_TRUE(swap.held());
        const QStringList done = UpdateRepair::atStart(installFolder());
        EXPECT_EQ(done.size(), 1);
        EXPECT_TRUE(QFileInfo::exists(freshStaging)) << "a swap is running";
    }
    // A name with a further dot suffix shares the prefix but is not one the swap makes, so it must
    // survive.
    const QString notStaging = SwapScript::stagingPrefix(installFolder()) + QStringLiteral("Ab12Cd34.x");
    ASSERT_TRUE(QDir().mkpath(notStaging));
    // With the lock released, the fresh staging folder goes.
    EXPECT_EQ(UpdateRepair::atStart(installFolder()).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(freshStaging));
    EXPECT_TRUE(QFileInfo::exists(notStaging)) << "not a name the swap makes";
    EXPECT_EQ(folderSnapshot(installFolder()), installed);

    // Links in those places are not ours: they and what they point to stay.
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(makeInstallFolder(elsewhere, QStringLiteral("0.9"), QStringLiteral("1")));
    const QMap<QString, QByteArray> elsewhereBefore = folderSnapshot(elsewhere);
    // backup and staging are now links to a full install elsewhere; the repair must neither
    // restore from the backup link nor delete through either link.
    ASSERT_TRUE(QFile::link(elsewhere, backup));
    ASSERT_TRUE(QFile::link(elsewhere, staging));
    UpdateRepair::atStart(installFolder());
    EXPECT_TRUE(QFileInfo(backup).isSymLink());
    EXPECT_TRUE(QFileInfo(staging).isSymLink());
    EXPECT_EQ(folderSnapshot(elsewhere), elsewhereBefore);
    EXPECT_EQ(folderSnapshot(installFolder()), installed);
}

TEST_F(UpdateLayout, SwapScriptStagesUnderAFreshNameWhateverStandsAtTheOldOne)
{
    // Whatever stands at the old fixed staging name (a stale folder of ours
    // with a read-only folder in it, a link elsewhere) neither stops the swap
    // nor is copied into: the script makes its own folder.
    const QString staging = SwapScript::stagingPath(installFolder());
    const QString fresh = temp.path() + QStringLiteral("/work/neu/pellvesk");
    const QString work = temp.path() + QStringLiteral("/work");
    // The swap script's text is written once and run by /bin/sh for each row.
    const QString script = temp.path() + QStringLiteral("/tauschen.sh");
    QFile text(script);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(SwapScript::text(QStringLiteral("PELL"), QStringLiteral("1.3")).toUtf8());
    text.close();
    const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct {
        const char* what;
        std::function<void()> place;
    } rows[] = {
        {"a stale staging folder",
         [&] {
             ASSERT_TRUE(makeInstallFolder(staging, QStringLiteral("1.1"), QStringLiteral("9")));
             ASSERT_EQ(chmod(QFile::encodeName(staging + QStringLiteral("/libexec/pellvesk")).constData(), 0555), 0);
         }},
        {"a link", [&] { ASSERT_TRUE(QFile::link(elsewhere, staging)); }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.place();
        // What stands at the old name is recorded so the run can be shown to leave it untouched.
        const QMap<QString, QByteArray> there = folderSnapshot(staging);
        const bool link = QFileInfo(staging).isSymLink();
        // Each row's fresh release gets a different version, 1.3 then 1.4, so the install snapshot
        // proves that this row's swap happened.
        ASSERT_TRUE(makeInstallFolder(fresh, QStringLiteral("1.%1").arg(3 + n), QStringLiteral("12"),
                                      QStringLiteral("com.pellvesk.app"), marker(QStringLiteral("new"))));
        ++n;
        const QMap<QString, QByteArray> expected = folderSnapshot(fresh);
        // The marker left by the previous row's app is removed so the wait sees this row's start.
        QFile::remove(marker(QStringLiteral("new")));
        QProcess shell;
        // The script gets a number, the install folder, the fresh release, the staging prefix and
        // the work folder.
        shell.start(QStringLiteral("/bin/sh"), {script, QStringLiteral("999999999"), installFolder(), fresh,
                                                SwapScript::stagingPrefix(installFolder()), work});
        ASSERT_TRUE(shell.waitForFinished(20000));
        EXPECT_EQ(shell.exitCode(), 0);
        // The marker may appear after the script has exited, so it is awaited.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker(QStringLiteral("new"))); }));
        EXPECT_EQ(folderSnapshot(installFolder()), expected);
        EXPECT_FALSE(QFileInfo::exists(work));
        EXPECT_EQ(QFileInfo(staging).isSymLink(), link);
        EXPECT_EQ(folderSnapshot(staging), there) << "left to the start's repair, which knows whose it is";
        EXPECT_TRUE(QDir(elsewhere).isEmpty());
        const QStringList besides =
            QDir(temp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Nothing named like the old staging name followed by a dot may be left in the temp
        // folder.
        for (const QString& name : besides)
            EXPECT_FALSE(name.startsWith(QFileInfo(staging).fileName() + QLatin1Char('.'))) << name.toStdString();
        // Cleanup before the next row: removeTree for a folder, QFile::remove for a link.
        UpdateWorkFolder::removeTree(staging);
        QFile::remove(staging);
    }
}
