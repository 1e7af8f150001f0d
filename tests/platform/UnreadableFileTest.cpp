/*
 * Tests UnreadableFile::keepAside, which renames a file that could not be read within its own
 * folder and returns the new name. The new name adds ".unreadable-" and a UTC timestamp, and gains
 * a number when that name is taken, so no existing file is replaced. Pipes and links are moved as
 * entries, keeping their type and target. A file that cannot be renamed yields no name and stays
 * where it is.
 */
#include "UnreadableFile.h"
#include "HostileFiles.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // Permission bits of the entry itself, or 0 when lstat fails.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(UnreadableFile, IsRenamedBesideItselfWithBytesAndMode)
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    // The explicit length of 12 keeps the embedded NUL byte and the byte after it, so the move
    // must carry the exact bytes.
    ASSERT_TRUE(hostile::writeBytes(path, QByteArray("{\"half\": \0\xff", 12)));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    const std::optional<QString> kept = UnreadableFile::keepAside(path, QStringLiteral("not JSON"));
    ASSERT_TRUE(kept);
    // Eight date digits, T, six time digits and Z.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^defaults\\.json\\.unreadable-\\d{8}T\\d{6}Z$")).match(*kept).hasMatch())
        << kept->toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(bytesOf(dir.filePath(*kept)), QByteArray("{\"half\": \0\xff", 12));
    EXPECT_EQ(modeOf(dir.filePath(*kept)), 0640u);
}

TEST(UnreadableFile, ATakenNameGetsANumberAndNothingIsReplaced)
{
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // Every name of the next seconds is taken, so the clock cannot step past them.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Stamps for now and the four seconds after it are all taken, so even a later clock finds no
    // free plain name and a number must be added.
    for (int second = 0; second < 5; ++second) {
        const QString stamp = now.addSecs(second).toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        ASSERT_TRUE(hostile::writeBytes(dir.filePath(QStringLiteral("state.json.unreadable-") + stamp), "older"));
    }
    ASSERT_TRUE(hostile::writeBytes(path, "garbage"));

    const std::optional<QString> kept = UnreadableFile::keepAside(path, QStringLiteral("not JSON"));
    ASSERT_TRUE(kept);
    // The taken stamp gets "-2" after its Z.
    EXPECT_TRUE(kept->endsWith(QStringLiteral("Z-2"))) << kept->toStdString();
    EXPECT_EQ(bytesOf(dir.filePath(*kept)), "garbage");
    int older = 0;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        older += bytesOf(dir.filePath(name)) == "older" ? 1 : 0;
    EXPECT_EQ(older, 5);
}

TEST(UnreadableFile, APipeOrLinkIsMovedNotFollowed)
{
    const QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    const QString link = dir.filePath(QStringLiteral("zero.json"));
    ASSERT_TRUE(hostile::makePipe(pipe));
    ASSERT_TRUE(hostile::linkToDevZero(link));
    const std::optional<QString> pipeKept = UnreadableFile::keepAside(pipe, QStringLiteral("a pipe"));
    const std::optional<QString> linkKept = UnreadableFile::keepAside(link, QStringLiteral("a device"));
    ASSERT_TRUE(pipeKept && linkKept);
    // The moved link still points at /dev/zero and the moved pipe is still a FIFO, so neither one
    // was opened or copied.
    EXPECT_EQ(QFileInfo(dir.filePath(*linkKept)).symLinkTarget(), QStringLiteral("/dev/zero"));
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir.filePath(*pipeKept)).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(UnreadableFile, AFileThatCannotBeMovedIsLeftAsItIs)
{
    // procfs renames nothing, for root neither.
    EXPECT_FALSE(UnreadableFile::keepAside(QStringLiteral("/proc/self/status"), QStringLiteral("test")));
    // A missing folder also yields no name.
    EXPECT_FALSE(UnreadableFile::keepAside(QStringLiteral("/nonexistent-folder/x.json"), QStringLiteral("test")));
    EXPECT_TRUE(QFile::exists(QStringLiteral("/proc/self/status")));
}

}  // namespace
