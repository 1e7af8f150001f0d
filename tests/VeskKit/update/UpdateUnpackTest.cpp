/*
 * Tests PackageArchive::unpack on hand-made and scripted zips. Each case builds a package from
 * three base entries plus extras, signs their list with the test key, may alter the entries after
 * signing, then checks the error text and what landed in the target folder. The cases cover names
 * with empty, "." or ".." parts, names that are not UTF-8, entries larger than listed, entries
 * absent from or clashing with the signed list, a full disk, modes under several umasks, and
 * composed and decomposed names in the C and UTF-8 locales. The full-disk case reruns this test
 * binary inside a user and mount namespace, so that a disabled test can use a 4 MiB tmpfs.
 */
#include "update/PackageArchive.h"
#include "update/UpdateError.h"
#include "UpdateTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The smallest tree the tests build on. signatureEntry leaves the two folders out of the list, so
// only bin/pellvesk is signed. Tests refer to these by position: entries[2] is bin/pellvesk and
// entries[3] is the first extra.
const std::vector<ZipEntry> baseEntries{{"pellvesk/", ZipEntry::Type::folder, "", 0755},
                                        {"pellvesk/bin/", ZipEntry::Type::folder, "", 0755},
                                        {"pellvesk/bin/pellvesk", ZipEntry::Type::file, "#!/bin/sh\n", 0755}};

// Every entry below folder, relative to it.
QStringList contentsOf(const QString& folder)
{
    // Sorted so that comparisons with expected lists do not depend on iteration order.
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// Gives -1 for a missing path, so a check that a file is no larger than its listed size also
// passes when nothing was written.
qint64 sizeOf(const QString& path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

class UpdateUnpack : public ::testing::Test {
protected:
    // Qt cannot spell a file name that is not UTF-8, so it cannot remove one.
    void TearDown() override
    {
        // Runs before QTemporaryDir's own cleanup and removes names Qt cannot encode; "--" stops a
        // path beginning with '-' from being read as an option.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), temp.path()});
    }

    // The base entries and `extra`, signed as they are; `afterSigning` may
    // change them before they are zipped. The failure's text, empty when the
    // package unpacked.
    QString unpack(const QString& name, std::vector<ZipEntry> extra, const QString& into,
                   const std::function<void(std::vector<ZipEntry>&)>& afterSigning = {})
    {
        // Signing happens before afterSigning runs, so anything it changes is unsigned. When the
        // zip cannot be written, the test is marked failed and an empty text is returned.
        std::vector<ZipEntry> entries = baseEntries;
        entries.insert(entries.end(), extra.begin(), extra.end());
        entries.push_back(signatureEntry(entries, key));
        if (afterSigning)
            afterSigning(entries);
        const QString zip = temp.path() + QLatin1Char('/') + name + QStringLiteral(".zip");
        if (!writeZip(zip, entries)) {
            ADD_FAILURE() << "cannot write " << zip.toStdString();
            return {};
        }
        return unpackZip(zip, into);
    }

    // The target folder is created first. An empty string means success; any exception other than
    // UpdateError propagates to the test.
    QString unpackZip(const QString& zip, const QString& into)
    {
        QDir().mkpath(into);
        try {
            PackageArchive::unpack(zip, into, key.publicKeyText());
        } catch (const UpdateError& error) {
            // Which entry broke which rule: what the log gets.
            return error.logDetail();
        }
        return {};
    }

    // English, so the user-facing texts compared below match.
    ScopedKitLanguage language{"en"};
    QTemporaryDir temp;
    TestSigningKey key;
};

}  // namespace

TEST_F(UpdateUnpack, NamesWithEmptyDotOrDotDotPartsAreRefusedBeforeAnythingIsWritten)
{
    const QString refusal = QStringLiteral(": the name has an empty part, \".\" or \"..\"");
    const struct {
        const char* what;
        ZipEntry entry;
        bool refused;
    } rows[] = {
        {"a file with .", {"pellvesk/./bin/x", ZipEntry::Type::file, "x"}, true},
        {"a folder with .", {"pellvesk/./lib/", ZipEntry::Type::folder}, true},
        // "." counted as a level would let this link reach the install's parent.
        {"a link with .", {"pellvesk/./bin/up", ZipEntry::Type::link, "../.."}, true},
        {"a file with ..", {"pellvesk/bin/../x", ZipEntry::Type::file, "x"}, true},
        {"a folder with ..", {"pellvesk/bin/../lib/", ZipEntry::Type::folder}, true},
        {"a link with ..", {"pellvesk/bin/../up", ZipEntry::Type::link, "bin"}, true},
        {"a file with //", {"pellvesk//bin/x", ZipEntry::Type::file, "x"}, true},
        {"a folder with //", {"pellvesk//lib/", ZipEntry::Type::folder}, true},
        {"a link with //", {"pellvesk//bin/up", ZipEntry::Type::link, ".."}, true},
        {"a file ending in /.", {"pellvesk/bin/x/.", ZipEntry::Type::file, "x"}, true},
        {"a folder ending in /.", {"pellvesk/lib/.", ZipEntry::Type::folder}, true},
        {"a link ending in /.", {"pellvesk/bin/up/.", ZipEntry::Type::link, ".."}, true},
        // Dots that are names of their own.
        {"a hidden file", {"pellvesk/bin/.x", ZipEntry::Type::file, "x"}, false},
        {"a name with ..", {"pellvesk/bin/a..b", ZipEntry::Type::file, "x"}, false},
        {"a name of three dots", {"pellvesk/bin/...", ZipEntry::Type::file, "x"}, false},
        {"a link climbing once", {"pellvesk/bin/up", ZipEntry::Type::link, ".."}, false},
    };
    // n gives each row its own zip and target folder, so rows never see each other's output.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString into = temp.path() + QStringLiteral("/into%1").arg(n);
        const QString failure = unpack(QStringLiteral("names%1").arg(n), {row.entry}, into);
        if (row.refused) {
            // A refusal names the entry after "libarchive: " and ends with the rule that was
            // broken.
            EXPECT_TRUE(failure.startsWith(QStringLiteral("libarchive: pellvesk"))) << failure.toStdString();
            EXPECT_TRUE(failure.endsWith(refusal)) << failure.toStdString();
            EXPECT_EQ(contentsOf(into), QStringList()) << "nothing is written";
        } else {
            EXPECT_EQ(failure, QString());
            // mid(9) drops "pellvesk/", which is nine characters; for "pellvesk/bin/.x" the
            // expected entry is "pellvesk/bin/.x".
            EXPECT_TRUE(
                contentsOf(into).contains(QStringLiteral("pellvesk/") + QString::fromStdString(row.entry.name).mid(9)));
        }
        ++n;
    }
    // No row may leave an entry named up in the temp folder, outside every target folder.
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/up"))) << "nothing beside the unpack folders";
}

// The system zip tool stores the file name's raw bytes without a UTF-8 mark. Unpacking must
// refuse, show the undecodable byte as U+FFFD, and write nothing.
TEST_F(UpdateUnpack, ANameThatIsNotUtf8IsNamedAsSuch)
{
    // Stored as it is (zip marks no name as UTF-8 that is none).
    const QString release = temp.path() + QStringLiteral("/release/pellvesk");
    ASSERT_TRUE(makeInstallFolder(release, QStringLiteral("1.3"), QStringLiteral("12")));
    const QByteArray name = QFile::encodeName(release) + "/bin/caf\xe9";
    // The name is built from bytes because a QString cannot hold it. O_EXCL creates an empty file
    // that must not already exist, and close returning 0 confirms it.
    ASSERT_EQ(close(open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
    const QString zip = temp.path() + QStringLiteral("/latin1.zip");
    QProcess zipper;
    // Run from the release's parent so the stored names begin with pellvesk/.
    zipper.setWorkingDirectory(temp.path() + QStringLiteral("/release"));
    zipper.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-r"), zip, QStringLiteral("pellvesk")});
    ASSERT_TRUE(zipper.waitForFinished(60000) && zipper.exitCode() == 0);
    const QString into = temp.path() + QStringLiteral("/into");
    EXPECT_EQ(unpackZip(zip, into), QStringLiteral("libarchive: pellvesk/bin/caf\uFFFD: the name is not UTF-8"));
    EXPECT_EQ(contentsOf(into), QStringList());

    // Marked as UTF-8 although it is none.
    const QString marked = temp.path() + QStringLiteral("/marked");
    const QString failure =
        unpack(QStringLiteral("marked"), {{"pellvesk/bin/caf\xe9", ZipEntry::Type::file, "x"}}, marked);
    EXPECT_TRUE(failure.endsWith(QStringLiteral(": the name is not UTF-8"))) << failure.toStdString();
    EXPECT_EQ(contentsOf(marked), QStringList());
}

// The signed list says 1024 bytes but the zip carries 64 MiB. In the first case the zip headers
// state the true size; in the second they are patched down to the listed one. Either way the
// unpack must fail as damaged and leave at most 1024 bytes on disk.
TEST_F(UpdateUnpack, AnEntryLargerThanItsListedSizeIsCutOff)
{
    const std::string listed(1024, '0');
    const std::string held(64 * 1024 * 1024, '0');
    const QString zeros = QStringLiteral("pellvesk/share/pellvesk/zeros");
    // Swaps in the large data for the zeros entry only, after its list entry was signed with the
    // small size.
    const auto enlarge = [&](std::vector<ZipEntry>& entries) {
        for (ZipEntry& entry : entries) {
            if (entry.name == zeros.toStdString())
                entry.data = held;
        }
    };

    // The zip says how large the entry is.
    const QString into = temp.path() + QStringLiteral("/into");
    EXPECT_EQ(unpack(QStringLiteral("said"), {{zeros.toStdString(), ZipEntry::Type::file, listed}}, into, enlarge),
              QStringLiteral("The package is damaged. Please try again later."));
    // The file may be missing, giving -1, or partial, but never longer than listed.
    EXPECT_LE(sizeOf(into + QLatin1Char('/') + zeros), qint64(listed.size()));

    // The zip understates it too: its sizes patched down to the listed one,
    // the compressed data inflates to all of it.
    std::vector<ZipEntry> entries = baseEntries;
    entries.push_back({zeros.toStdString(), ZipEntry::Type::file, listed});
    entries.push_back(signatureEntry(entries, key));
    enlarge(entries);
    const QString zip = temp.path() + QStringLiteral("/understated.zip");
    ASSERT_TRUE(writeZip(zip, entries));
    QByteArray bytes = readFile(zip);
    // Builds the four bytes of a uint32 in host byte order, which matches the zip's little-endian
    // size fields on a little-endian host.
    const auto le32 = [](std::uint32_t value) { return QByteArray(reinterpret_cast<const char*>(&value), 4); };
    // Ensures the size really occurs, so the patch below cannot be a silent no-op.
    ASSERT_GT(bytes.count(le32(std::uint32_t(held.size()))), 0);
    // Rewrites every copy of the true size, in the local header and in the central directory
    // alike, while the compressed data still inflates to the full 64 MiB.
    bytes.replace(le32(std::uint32_t(held.size())), le32(std::uint32_t(listed.size())));
    QFile patched(zip);
    ASSERT_TRUE(patched.open(QIODevice::WriteOnly | QIODevice::Truncate));
    patched.write(bytes);
    patched.close();
    const QString into2 = temp.path() + QStringLiteral("/into2");
    EXPECT_EQ(unpackZip(zip, into2), QStringLiteral("The package is damaged. Please try again later."));
    EXPECT_LE(sizeOf(into2 + QLatin1Char('/') + zeros), qint64(listed.size()));
}

TEST_F(UpdateUnpack, OnlyWhatTheListNamesIsWritten)
{
    const QString into = temp.path() + QStringLiteral("/into");
    // Added after signing.
    EXPECT_EQ(unpack(QStringLiteral("unlisted"), {}, into,
                     [](std::vector<ZipEntry>& entries) {
                         // Inserted before bin/pellvesk, so the unlisted file is the first
                         // non-folder entry; the expected contents show that only the two folders
                         // had been made when it was refused.
                         entries.insert(entries.begin() + 2, {"pellvesk/bin/extra", ZipEntry::Type::file, "x", 0644});
                     }),
              QStringLiteral("signature: bin/extra"));
    EXPECT_EQ(contentsOf(into), (QStringList{QStringLiteral("pellvesk"), QStringLiteral("pellvesk/bin")}))
        << "refused before its bytes";
    // The same name twice.
    EXPECT_EQ(unpack(QStringLiteral("twice"), {}, temp.path() + QStringLiteral("/twice"),
                     [](std::vector<ZipEntry>& entries) { entries.push_back(entries[2]); }),
              QStringLiteral("The package is damaged. Please try again later."));
    // A listed file as a link.
    EXPECT_EQ(unpack(QStringLiteral("kind"), {{"pellvesk/bin/x", ZipEntry::Type::file, "x"}},
                     temp.path() + QStringLiteral("/kind"),
                     [](std::vector<ZipEntry>& entries) {
                         // entries[3] is the extra bin/x; after signing it becomes a link of the
                         // same name, so its kind disagrees with the list.
                         entries[3] = {"pellvesk/bin/x", ZipEntry::Type::link, "pellvesk"};
                     }),
              QStringLiteral("signature: bin/x"));
    // No signed list at all.
    const QString unsignedZip = temp.path() + QStringLiteral("/unsigned.zip");
    // baseEntries alone carries no files.sig; the refusal names the missing list, and nothing is
    // unpacked.
    ASSERT_TRUE(writeZip(unsignedZip, baseEntries));
    EXPECT_EQ(unpackZip(unsignedZip, temp.path() + QStringLiteral("/unsigned")),
              QStringLiteral("signature: share/pellvesk/files.sig"));
    EXPECT_EQ(contentsOf(temp.path() + QStringLiteral("/unsigned")), QStringList());
}

// Runs inside a private mount namespace with a small disk of its own (see
// below); never on its own. A signed package of 16 MiB (a few kilobytes
// zipped) for a disk of 4 MiB.
TEST_F(UpdateUnpack, DISABLED_OnASmallDisk)
{
    // Set by AFullDiskIsSaidInWords; if it is empty, the test was started outside that run.
    const QString disk = qEnvironmentVariable("PV_SMALL_DISK");
    ASSERT_FALSE(disk.isEmpty());
    std::vector<ZipEntry> entries = baseEntries;
    // 16 MiB of the same byte compresses to a few kilobytes, so the zip fits on the 4 MiB disk but
    // its unpacked contents do not.
    entries.push_back({"pellvesk/share/pellvesk/zeros", ZipEntry::Type::file, std::string(16 * 1024 * 1024, '0')});
    entries.push_back(signatureEntry(entries, key));
    const QString zip = disk + QStringLiteral("/big.zip");
    ASSERT_TRUE(writeZip(zip, entries));
    EXPECT_EQ(unpackZip(zip, disk + QStringLiteral("/into")),
              QStringLiteral("Not enough space on the disk for the update. Please free some space and try again."));
}

// unshare maps the user to root in a new user and mount namespace with private propagation. The
// shell mounts a 4 MiB tmpfs on $1 and then execs $2, this binary, with only the two disabled
// small-disk tests selected.
TEST_F(UpdateUnpack, AFullDiskIsSaidInWords)
{
    // In a user and mount namespace of its own the suite mounts the small
    // disk and unpacks there.
    const QString disk = temp.path() + QStringLiteral("/disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PV_SMALL_DISK"), disk);
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    // In the argument list, "sh" becomes $0, disk becomes $1, and the binary becomes $2.
    inside.start(QStringLiteral("unshare"),
                 {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                  QStringLiteral("private"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral(
                      "mount -t tmpfs -o size=4m pellvesk-small \"$1\" || exit 77\n"
                      "exec \"$2\" --gtest_also_run_disabled_tests "
                      "--gtest_filter=UpdateUnpack.DISABLED_OnASmallDisk:UpdateInstall.DISABLED_DownloadOnASmallDisk"),
                  QStringLiteral("sh"), disk, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(inside.waitForFinished(120000));
    const QString output = QString::fromUtf8(inside.readAll());
    // Exit code 77 means the mount failed, and output starting with "unshare:" means the namespace
    // could not be made; either way the test is skipped, not failed.
    if (inside.exitCode() == 77 || output.startsWith(QStringLiteral("unshare:")))
        GTEST_SKIP() << "no user and mount namespace here: " << output.toStdString();
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    // The unpacking and the download both say so in words.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 2 tests"))) << output.toStdString();
    // The tmpfs was mounted only inside the namespace, so from outside, disk stays empty.
    EXPECT_TRUE(QDir(disk).isEmpty()) << "the small disk was private to the namespace";
}

namespace {

// Returns the permission bits including setuid, setgid and sticky; when lstat fails it returns
// 07777, which no row expects.
mode_t modeOf(const QString& path)
{
    struct stat status {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// Sets the process's umask for one scope.
class ScopedUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask)
        : m_old(umask(mask))
    {}
    ~ScopedUmask() { umask(m_old); }

private:
    mode_t m_old;
};

}  // namespace

// tool is signed 0755 but zipped 0666; the other entries except files.sig are zipped 0777. Under
// umasks 0000, 0022 and 0077 alike, every mode must be the signed one, and folders 0755.
TEST_F(UpdateUnpack, ModesAreTheListedOnesWhateverTheZipAndTheUmaskSay)
{
    // Signed as 0755 and 0644; the zip then says 0777 or 0000 for the
    // execute bits, and every entry lets group and others write.
    const std::vector<ZipEntry> extra{{"pellvesk/libexec/", ZipEntry::Type::folder, "", 0755},
                                      {"pellvesk/libexec/tool", ZipEntry::Type::file, "tool", 0755},
                                      {"pellvesk/libexec/data", ZipEntry::Type::file, "data", 0644}};
    const auto openedUp = [](std::vector<ZipEntry>& entries) {
        for (ZipEntry& entry : entries) {
            // tool loses its execute bits in the zip, data gains bits it was never signed with,
            // and files.sig keeps 0644.
            if (entry.name == "pellvesk/libexec/tool")
                entry.mode = 0666;
            else if (entry.name.find("files.sig") == std::string::npos)
                entry.mode = 0777;
        }
    };
    const struct {
        mode_t umask;
        mode_t program, tool, data, folder;
    } rows[] = {
        {0000, 0755, 0755, 0644, 0755},
        {0022, 0755, 0755, 0644, 0755},
        {0077, 0755, 0755, 0644, 0755},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << row.umask);
        // n is read here before the increment and again after it for the zip name, so row 0
        // unpacks into modes0 from modes1.zip; both stay unique per row.
        const QString into = temp.path() + QStringLiteral("/modes%1").arg(n++);
        QString failure;
        {
            // The mask applies only while the package is unpacked and is restored before the
            // checks.
            const ScopedUmask mask(row.umask);
            failure = unpack(QStringLiteral("modes%1").arg(n), extra, into, openedUp);
        }
        ASSERT_EQ(failure, QString());
        EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/bin/pellvesk")), row.program);
        EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/libexec/tool")), row.tool) << "listed as executable";
        EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/libexec/data")), row.data) << "listed as not executable";
        EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk/libexec")), row.folder);
        EXPECT_EQ(modeOf(into + QStringLiteral("/pellvesk")), row.folder);
    }
}

TEST_F(UpdateUnpack, NamesAreComparedAsTheZipStoresThem)
{
    // "ä" composed (NFC) and decomposed (NFD): two names, each listed as it is.
    const std::string composed = "pellvesk/bin/\xc3\xa4";
    const std::string decomposed = "pellvesk/bin/a\xcc\x88";
    // Copied because the string setlocale returns can be overwritten by the next setlocale call.
    const QByteArray before = setlocale(LC_ALL, nullptr);
    // The program's locale for the unpacking only, as a start without LANG
    // or with it sets it.
    const auto unpackIn = [&](const char* locale, const QString& zip, const QString& into) {
        // An unavailable locale yields a text that fails the expectation, rather than unpacking
        // under the wrong locale.
        if (!setlocale(LC_ALL, locale))
            return QStringLiteral("no locale ") + QString::fromUtf8(locale);
        const QString failure = unpackZip(zip, into);
        setlocale(LC_ALL, before.constData());
        return failure;
    };
    ASSERT_TRUE(key.writePrivateKey(temp.path() + QStringLiteral("/key.pem")));
    const QString release = temp.path() + QStringLiteral("/release/pellvesk");
    ASSERT_TRUE(makeInstallFolder(release, QStringLiteral("1.3"), QStringLiteral("12")));
    for (const std::string& name : {composed, decomposed}) {
        // mid(8) drops "pellvesk" and keeps "/bin/…", which is appended to a release folder that
        // already ends in pellvesk.
        const QByteArray path = QFile::encodeName(release) + QByteArray::fromStdString(name).mid(8);
        ASSERT_EQ(close(open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
    }
    const QString scripted = temp.path() + QStringLiteral("/script.zip");
    QString log;
    ASSERT_TRUE(runPackageScript(temp.path() + QStringLiteral("/key.pem"), release, scripted, &log))
        << log.toStdString();

    // A zip that marks its names as UTF-8 (libarchive writes one in a UTF-8 locale).
    std::vector<ZipEntry> entries = baseEntries;
    entries.push_back({composed, ZipEntry::Type::file, "nfc"});
    entries.push_back(signatureEntry(entries, key));
    const QString markedZip = temp.path() + QStringLiteral("/marked.zip");
    // libarchive writes under C.UTF-8 so the names are marked UTF-8; the locale is restored before
    // the ASSERT, so a failure cannot leave it changed.
    ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const bool written = writeZip(markedZip, entries);
    setlocale(LC_ALL, before.constData());
    ASSERT_TRUE(written);

    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const QString marked = temp.path() + QStringLiteral("/marked-") + QString::fromUtf8(locale);
        EXPECT_EQ(unpackIn(locale, markedZip, marked), QString()) << "a signed NFC name is read as UTF-8";
        // The path is joined from raw bytes and decoded only at the end, so the composed name
        // reaches the file system byte for byte.
        EXPECT_EQ(readFile(QFile::decodeName(QFile::encodeName(marked) + '/' + QByteArray::fromStdString(composed))),
                  "nfc");

        // What scripts/package writes: an NFD name as well, compared byte for byte.
        const QString unpacked = temp.path() + QStringLiteral("/script-") + QString::fromUtf8(locale);
        EXPECT_EQ(unpackIn(locale, scripted, unpacked), QString());
        // Both names must exist as separate files with their exact bytes; an unpack that
        // normalised names would merge or rename one of them.
        for (const std::string& name : {composed, decomposed}) {
            struct stat status {};
            EXPECT_EQ(lstat((QFile::encodeName(unpacked) + '/' + QByteArray::fromStdString(name)).constData(), &status),
                      0)
                << name;
        }
    }
}
