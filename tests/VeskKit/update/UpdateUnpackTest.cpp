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

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<ZipEntry> baseEntries{{"pellvesk/", ZipEntry::Type::folder, "", 0755},
                                        {"pellvesk/bin/", ZipEntry::Type::folder, "", 0755},
                                        {"pellvesk/bin/pellvesk", ZipEntry::Type::file, "#!/bin/sh\n", 0755}};

// Every entry below folder, relative to it.
QStringList contentsOf(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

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
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), temp.path()});
    }

    // The base entries and `extra`, signed as they are; `afterSigning` may
    // change them before they are zipped. The failure's text, empty when the
    // package unpacked.
    QString unpack(const QString& name, std::vector<ZipEntry> extra, const QString& into,
                   const std::function<void(std::vector<ZipEntry>&)>& afterSigning = {})
    {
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

    QString unpackZip(const QString& zip, const QString& into)
    {
        QDir().mkpath(into);
        try {
            PackageArchive::unpack(zip, into, key.publicKeyText());
        } catch (const UpdateError& error) {
            return error.errorDescription();
        }
        return {};
    }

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
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString into = temp.path() + QStringLiteral("/into%1").arg(n);
        const QString failure = unpack(QStringLiteral("names%1").arg(n), {row.entry}, into);
        if (row.refused) {
            EXPECT_TRUE(failure.startsWith(QStringLiteral("libarchive: pellvesk"))) << failure.toStdString();
            EXPECT_TRUE(failure.endsWith(refusal)) << failure.toStdString();
            EXPECT_EQ(contentsOf(into), QStringList()) << "nothing is written";
        } else {
            EXPECT_EQ(failure, QString());
            EXPECT_TRUE(
                contentsOf(into).contains(QStringLiteral("pellvesk/") + QString::fromStdString(row.entry.name).mid(9)));
        }
        ++n;
    }
    EXPECT_FALSE(QFileInfo::exists(temp.path() + QStringLiteral("/up"))) << "nothing beside the unpack folders";
}

TEST_F(UpdateUnpack, ANameThatIsNotUtf8IsNamedAsSuch)
{
    // Stored as it is (zip marks no name as UTF-8 that is none).
    const QString release = temp.path() + QStringLiteral("/release/pellvesk");
    ASSERT_TRUE(makeInstallFolder(release, QStringLiteral("1.3"), QStringLiteral("12")));
    const QByteArray name = QFile::encodeName(release) + "/bin/caf\xe9";
    ASSERT_EQ(close(open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644)), 0);
    const QString zip = temp.path() + QStringLiteral("/latin1.zip");
    QProcess zipper;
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

TEST_F(UpdateUnpack, AnEntryLargerThanItsListedSizeIsCutOff)
{
    const std::string listed(1024, '0');
    const std::string held(64 * 1024 * 1024, '0');
    const QString zeros = QStringLiteral("pellvesk/share/pellvesk/zeros");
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
    const auto le32 = [](std::uint32_t value) { return QByteArray(reinterpret_cast<const char*>(&value), 4); };
    ASSERT_GT(bytes.count(le32(std::uint32_t(held.size()))), 0);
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
                         entries[3] = {"pellvesk/bin/x", ZipEntry::Type::link, "pellvesk"};
                     }),
              QStringLiteral("signature: bin/x"));
    // No signed list at all.
    const QString unsignedZip = temp.path() + QStringLiteral("/unsigned.zip");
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
    const QString disk = qEnvironmentVariable("PV_SMALL_DISK");
    ASSERT_FALSE(disk.isEmpty());
    std::vector<ZipEntry> entries = baseEntries;
    entries.push_back({"pellvesk/share/pellvesk/zeros", ZipEntry::Type::file, std::string(16 * 1024 * 1024, '0')});
    entries.push_back(signatureEntry(entries, key));
    const QString zip = disk + QStringLiteral("/big.zip");
    ASSERT_TRUE(writeZip(zip, entries));
    EXPECT_EQ(unpackZip(zip, disk + QStringLiteral("/into")),
              QStringLiteral("Not enough space on the disk for the update. Please free some space and try again."));
}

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
    inside.start(QStringLiteral("unshare"),
                 {QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                  QStringLiteral("private"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral(
                      "mount -t tmpfs -o size=4m pellvesk-small \"$1\" || exit 77\n"
                      "exec \"$2\" --gtest_also_run_disabled_tests --gtest_filter=UpdateUnpack.DISABLED_OnASmallDisk"),
                  QStringLiteral("sh"), disk, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(inside.waitForFinished(120000));
    const QString output = QString::fromUtf8(inside.readAll());
    if (inside.exitCode() == 77 || output.startsWith(QStringLiteral("unshare:")))
        GTEST_SKIP() << "no user and mount namespace here: " << output.toStdString();
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_TRUE(QDir(disk).isEmpty()) << "the small disk was private to the namespace";
}
