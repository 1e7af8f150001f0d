/*
 * Tests BoundedFile::read, which reads a file up to a byte limit and reports an Outcome saying why
 * it refused or failed. Each ReadCase in the table builds something at a path in a fresh temporary
 * folder and reads it with a 1000-byte limit under one Options set. The test then checks the
 * outcome, ok(), the data size and the bytes. A watchdog on the path must not fire during the
 * read. Separate tests cover a read that fails mid-way, /proc files whose size says zero,
 * ownership checks and the options for files only root may have written.
 */
#include "BoundedFile.h"
#include "HostileFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Outcome = BoundedFile::Outcome;
using namespace std::chrono_literals;

// The limit is inclusive: exactlyTheLimit writes 1000 bytes and gets them all, while oneByteMore
// writes 1001 and must come back tooBig.
constexpr qint64 kLimit = 1000;

// size is the expected data length; it stays 0 for refused cases, since a result that is not read
// must carry no bytes.
struct ReadCase {
    const char* name;
    // Makes what stands at the path; false when the case cannot be set up here.
    std::function<bool(const QString& dir, const QString& path)> make;
    BoundedFile::Options options;
    Outcome outcome;
    qint64 size = 0;
    // Root reads whatever the mode says.
    bool ordinaryUserOnly = false;
};

class BoundedFileTable : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BoundedFileTable, ReadsOrSaysWhy)
{
    const ReadCase& c = GetParam();
    if (c.ordinaryUserOnly && ::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of any mode; run as an ordinary user";
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(c.make(dir.path(), path)) << c.name;

    const hostile::PipeWatchdog watchdog(path, 3s);
    const BoundedFile::Result result = BoundedFile::read(path, kLimit, c.options);
    EXPECT_FALSE(watchdog.fired()) << "the read waited for a writer";
    EXPECT_EQ(result.outcome, c.outcome) << BoundedFile::describe(result, kLimit).toStdString();
    // ok() must be true exactly when the outcome is read, for every case in the table.
    EXPECT_EQ(result.ok(), c.outcome == Outcome::read);
    EXPECT_EQ(result.data.size(), c.size);
    // Content is compared only for read cases; sized always fills with 'x', so the expected bytes
    // are size copies of 'x'.
    if (c.outcome == Outcome::read) {
        EXPECT_EQ(result.data, QByteArray(int(c.size), 'x'));
    }
}

// Writes size bytes of 'x' at the path, so a successful read can be checked byte for byte.
bool sized(const QString& path, qint64 size)
{
    return hostile::writeBytes(path, QByteArray(int(size), 'x'));
}

// follow takes the default Options; noLinks and owned fill the first two members in declaration
// order. The table shows noLinks turning a symlink into Outcome::link and owned accepting the test
// user's own file.
const BoundedFile::Options follow{};
const BoundedFile::Options noLinks{false, false};
const BoundedFile::Options owned{true, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedFileTable,
    ::testing::Values(
        ReadCase{"empty", [](const QString&, const QString& p) { return sized(p, 0); }, follow, Outcome::read, 0},
        ReadCase{"exactlyTheLimit", [](const QString&, const QString& p) { return sized(p, kLimit); }, follow,
                 Outcome::read, kLimit},
        ReadCase{"oneByteMore", [](const QString&, const QString& p) { return sized(p, kLimit + 1); }, follow,
                 Outcome::tooBig},
        ReadCase{"hugeSparse", [](const QString&, const QString& p) { return hostile::makeSizedFile(p, 1LL << 40); },
                 follow, Outcome::tooBig},
        ReadCase{"missing", [](const QString&, const QString&) { return true; }, follow, Outcome::missing},
        ReadCase{"pipeNobodyWritesTo", [](const QString&, const QString& p) { return hostile::makePipe(p); }, follow,
                 Outcome::notRegular},
        ReadCase{"linkToDevZero", [](const QString&, const QString& p) { return hostile::linkToDevZero(p); }, follow,
                 Outcome::notRegular},
        ReadCase{"folder", [](const QString&, const QString& p) { return QDir().mkdir(p); }, follow,
                 Outcome::notRegular},
        ReadCase{"linkToARegularFile",
                 [](const QString& d, const QString& p) {
                     // The link points at a 5-byte regular file, so following it reads those 5
                     // bytes.
                     return sized(d + QStringLiteral("/real"), 5) && QFile::link(d + QStringLiteral("/real"), p);
                 },
                 follow, Outcome::read, 5},
        ReadCase{"linkRefused",
                 [](const QString& d, const QString& p) {
                     // Same link and target as linkToARegularFile; only the options differ, so the
                     // link outcome comes from noLinks alone.
                     return sized(d + QStringLiteral("/real"), 5) && QFile::link(d + QStringLiteral("/real"), p);
                 },
                 noLinks, Outcome::link},
        ReadCase{"ownFileWhereOwnershipCounts", [](const QString&, const QString& p) { return sized(p, 7); }, owned,
                 Outcome::read, 7},
        ReadCase{"noReadPermission",
                 [](const QString&, const QString& p) {
                     // Mode 0 makes opening fail for an ordinary user, giving unreadable with no
                     // data; root ignores the mode, hence ordinaryUserOnly.
                     return sized(p, 4) && ::chmod(QFile::encodeName(p).constData(), 0) == 0;
                 },
                 follow, Outcome::unreadable, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundedFile, AReadThatFailsIsUnreadableWithItsErrno)
{
    // A regular file whose read fails for everyone, root too: offset 0 of
    // this process's memory is not mapped.
    const BoundedFile::Result result = BoundedFile::read(QStringLiteral("/proc/self/mem"), kLimit);
    EXPECT_EQ(result.outcome, Outcome::unreadable);
    // The failing read's errno is kept in result.error.
    EXPECT_EQ(result.error, EIO);
    EXPECT_TRUE(result.data.isEmpty());
}

TEST(BoundedFile, FilesWhoseSizeSaysNothingAreReadToTheLimit)
{
    // /proc files say size 0.
    const BoundedFile::Result status = BoundedFile::read(QStringLiteral("/proc/self/status"), BoundedFile::smallLimit);
    ASSERT_TRUE(status.ok()) << BoundedFile::describe(status, BoundedFile::smallLimit).toStdString();
    EXPECT_TRUE(status.data.startsWith("Name:"));
    // With a 10-byte limit the status text runs past the limit, so reading to the limit gives
    // tooBig even though the reported size was 0.
    EXPECT_EQ(BoundedFile::read(QStringLiteral("/proc/self/status"), 10).outcome, Outcome::tooBig);
}

TEST(BoundedFile, SomeoneElsesFileIsRefusedWhereOwnershipCounts)
{
    // /etc/passwd is root's; for root itself, a file given away shows it.
    const QTemporaryDir dir;
    QString path = QStringLiteral("/etc/passwd");
    // /etc/passwd belongs to root, so when the test runs as root it needs a file whose owner is
    // changed to another uid.
    if (::geteuid() == 0) {
        path = dir.filePath(QStringLiteral("given"));
        ASSERT_TRUE(sized(path, 3));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    EXPECT_EQ(BoundedFile::read(path, BoundedFile::smallLimit, owned).outcome, Outcome::notOwned);
    // Default options do not look at the owner, so the same file reads fine.
    EXPECT_TRUE(BoundedFile::read(path, BoundedFile::smallLimit).ok());
}

}  // namespace

// For files that only an administrator may have written (the helper's
// installed unit, read back before an installation rewrites it).
TEST(BoundedFile, RootsOnlyFilesAreRootsAndWritableByRootAlone)
{
    BoundedFile::Options rootsOnly;
    rootsOnly.ownedByRoot = true;
    rootsOnly.writableByOwnerOnly = true;
    EXPECT_TRUE(BoundedFile::read(QStringLiteral("/etc/passwd"), BoundedFile::smallLimit, rootsOnly).ok());

    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(sized(path, 3));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Under rootsOnly, a file made by an ordinary user is notOwned; made by root with mode 0644,
    // only the owner can write it, so it is read.
    const Outcome own = BoundedFile::read(path, BoundedFile::smallLimit, rootsOnly).outcome;
    EXPECT_EQ(own, ::geteuid() == 0 ? Outcome::read : Outcome::notOwned);
    if (::geteuid() == 0) {
        // 0664 adds group write and 0646 adds write for others; either must give writableByOthers.
        for (const mode_t mode : {0664, 0646}) {
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
            EXPECT_EQ(BoundedFile::read(path, BoundedFile::smallLimit, rootsOnly).outcome, Outcome::writableByOthers)
                << std::oct << mode;
            EXPECT_TRUE(BoundedFile::read(path, BoundedFile::smallLimit).ok());
        }
    }
}
