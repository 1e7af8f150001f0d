/*
 * Tests FileSystem's entryExists, listFolder and setMode on entries made in a QTemporaryDir, some
 * with POSIX calls so that links and FIFOs can be created. entryExists is expected to count the
 * entry itself, so a dangling link and a FIFO both exist. listFolder returns nullopt for a missing
 * path or a regular file. setMode's result is checked against the mode read back with stat.
 */
#include "FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the local 8-bit form of the path that symlink, mkfifo and stat take.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

TEST(FileSystem, EveryKindOfEntryExistsALinkToNothingToo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    const QString dangling = dir.filePath(QStringLiteral("dangling"));
    ASSERT_EQ(::symlink("/nonexistent/target", encoded(dangling).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(encoded(fifo).constData(), 0600), 0);

    EXPECT_TRUE(FileSystem::entryExists(file));
    EXPECT_TRUE(FileSystem::entryExists(dangling));
    EXPECT_TRUE(FileSystem::entryExists(fifo));
    EXPECT_TRUE(FileSystem::entryExists(dir.path()));
    EXPECT_FALSE(FileSystem::entryExists(dir.filePath(QStringLiteral("missing"))));
    // A path below a regular file cannot exist and counts as absent, as does an empty path.
    EXPECT_FALSE(FileSystem::entryExists(file + QStringLiteral("/below-a-file")));
    EXPECT_FALSE(FileSystem::entryExists(QString()));
}

TEST(FileSystem, ListsEveryNameButTheDotsAndNothingForAFolderItCannotRead)
{
    QTemporaryDir dir;
    for (const char* name : {".hidden", "a.conf", "b"})
        QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));

    const std::optional<QStringList> names = FileSystem::listFolder(dir.path());
    ASSERT_TRUE(names);
    QStringList sorted = *names;
    sorted.sort();
    // Sorted before comparing because listing order is not fixed; "." and ".." are left out while
    // hidden names are kept.
    EXPECT_EQ(sorted, (QStringList{".hidden", "a.conf", "b", "sub"}));
    EXPECT_EQ(FileSystem::listFolder(dir.filePath(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(FileSystem::listFolder(dir.filePath(QStringLiteral("b"))), std::nullopt);
}

TEST(FileSystem, SetModeSaysWhetherItTookEffect)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(FileSystem::setMode(file, 0640));
    struct stat st {};
    ASSERT_EQ(::stat(encoded(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A missing file cannot take a mode, so setMode reports false.
    EXPECT_FALSE(FileSystem::setMode(dir.filePath(QStringLiteral("missing")), 0600));
}

}  // namespace
