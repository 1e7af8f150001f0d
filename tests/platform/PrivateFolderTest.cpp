#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(PrivateFolder, MakesMissingFoldersPrivateAndTightensExistingOnes)
{
    QTemporaryDir root;
    const QString base = root.filePath(QStringLiteral("cache"));  // missing: made 0700 too
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/a")));
    ASSERT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/a")).constData(), 0755), 0);

    PrivateFolder folder = PrivateFolder::open(base, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(folder.isOpen()) << folder.error().toStdString();
    EXPECT_EQ(folder.path(), base + QStringLiteral("/a/b"));
    EXPECT_EQ(modeOf(base + QStringLiteral("/a")), 0700u);
    EXPECT_EQ(modeOf(base + QStringLiteral("/a/b")), 0700u);

    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("x/y"), QString()})
        EXPECT_FALSE(PrivateFolder::open(base, {bad}).isOpen()) << bad.toStdString();
}

TEST(PrivateFolder, FollowsNoLinkBelowTheBase)
{
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("link"))));
    PrivateFolder folder = PrivateFolder::open(root.path(), {QStringLiteral("link"), QStringLiteral("inner")});
    EXPECT_FALSE(folder.isOpen());
    EXPECT_TRUE(folder.error().contains(root.filePath(QStringLiteral("link")))) << folder.error().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(PrivateFolder, RefusesAFolderOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    QTemporaryDir root;
    const QString theirs = root.filePath(QStringLiteral("theirs"));
    ASSERT_TRUE(QDir().mkdir(theirs));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    EXPECT_FALSE(PrivateFolder::open(root.path(), {QStringLiteral("theirs")}).isOpen());
}

TEST(PrivateFolder, WritesWholeFilesWithExactlyTheirModeAndRenamesWithoutReplacing)
{
    QTemporaryDir root;
    PrivateFolder folder = PrivateFolder::open(root.path(), {QStringLiteral("f")});
    ASSERT_TRUE(folder.isOpen());
    const QString file = folder.path() + QStringLiteral("/x.json");

    const mode_t oldMask = ::umask(0);
    EXPECT_TRUE(folder.writeFile(QStringLiteral("x.json"), "first", 0600));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(folder.writeFile(QStringLiteral("x.json"), "second", 0600));
    EXPECT_EQ(contentOf(file), QByteArray("second"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("x.json")});
    EXPECT_FALSE(folder.writeFile(QStringLiteral("../escape"), "x", 0600));

    EXPECT_TRUE(folder.writeFile(QStringLiteral("y.json"), "other", 0600));
    EXPECT_FALSE(folder.renameWithoutReplacing(QStringLiteral("x.json"), QStringLiteral("y.json")));
    EXPECT_EQ(contentOf(folder.path() + QStringLiteral("/y.json")), QByteArray("other"));
    EXPECT_TRUE(folder.renameWithoutReplacing(QStringLiteral("x.json"), QStringLiteral("z.json")));
    EXPECT_FALSE(folder.contains(QStringLiteral("x.json")));
    EXPECT_TRUE(folder.contains(QStringLiteral("z.json")));
}
