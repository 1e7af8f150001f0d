// The private folder, and AtomicFile, which writes its files.
#include "PrivateFolder.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the permission and special bits of the path itself, not of a link's target, because
// lstat is used. It returns 0 when lstat fails, so a missing file compares as mode 0.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Reads the whole file. A file that cannot be opened yields an empty array, so a missing file and
// an empty one look alike here.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists hidden and system entries too, sorted by name and without "." and "..". The tests compare
// this list with the expected names to show that no temporary file was left behind.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Sets the umask for one scope.
class ScopedUmask {
public:
    // umask returns the previous mask, which is kept so the destructor restores it even when an
    // ASSERT leaves the scope early.
    explicit ScopedUmask(mode_t mask)
        : m_old(::umask(mask))
    {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// One row of the mode table. When existingMode is set, a file with that mode is written first. The
// file is then rewritten with mode under the row's umask, and the final bits are compared with
// expected.
struct ModeCase {
    const char* name;
    std::optional<mode_t> existingMode;  // none: no file before the write
    // none: writeFile gets no mode, so the rows expect the old file's mode or, for a new file,
    // what the umask leaves.
    std::optional<mode_t> mode;
    mode_t umask;
    mode_t expected;
};

class AtomicFileMode : public testing::TestWithParam<ModeCase> {};

}  // namespace

TEST(PrivateFolder, MakesMissingFoldersPrivateAndTightensExistingOnes)
{
    QTemporaryDir root;
    const QString base = root.filePath(QStringLiteral("cache"));  // missing: made 0700 too
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/a")));
    // Loosens the existing folder so that the open has to tighten it back to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(base + QStringLiteral("/a")).constData(), 0755), 0);

    // The parts are opened one below the other under base, and path() joins them, here base +
    // "/a/b".
    PrivateFolder folder = PrivateFolder::open(base, {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(folder.isOpen()) << folder.error().toStdString();
    EXPECT_EQ(folder.path(), base + QStringLiteral("/a/b"));
    EXPECT_EQ(modeOf(base + QStringLiteral("/a")), 0700u);
    EXPECT_EQ(modeOf(base + QStringLiteral("/a/b")), 0700u);

    // A parent step, a part containing a slash and an empty part each make the open fail.
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("x/y"), QString()})
        EXPECT_FALSE(PrivateFolder::open(base, {bad}).isOpen()) << bad.toStdString();
}

TEST(PrivateFolder, FollowsNoLinkBelowTheBase)
{
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    // A link stands where the first part should be. The open must fail, name the link in its
    // error, and create nothing inside the link's target.
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("link"))));
    PrivateFolder folder = PrivateFolder::open(root.path(), {QStringLiteral("link"), QStringLiteral("inner")});
    EXPECT_FALSE(folder.isOpen());
    EXPECT_TRUE(folder.error().contains(root.filePath(QStringLiteral("link")))) << folder.error().toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(PrivateFolder, RefusesAFolderOfAnotherUser)
{
    // Giving a folder to another owner needs root, so the test is skipped for other users.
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

    // With the umask at 0, only the mode passed to writeFile can produce 0600; the mask plays no
    // part.
    const mode_t oldMask = ::umask(0);
    EXPECT_TRUE(folder.writeFile(QStringLiteral("x.json"), "first", 0600));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(folder.writeFile(QStringLiteral("x.json"), "second", 0600));
    EXPECT_EQ(contentOf(file), QByteArray("second"));
    // After two writes only x.json is there, so the rewrite left no temporary file beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("x.json")});
    // A name that climbs out of the folder is refused before anything is written.
    EXPECT_FALSE(folder.writeFile(QStringLiteral("../escape"), "x", 0600));

    EXPECT_TRUE(folder.writeFile(QStringLiteral("y.json"), "other", 0600));
    // The target name exists, so the rename fails and y.json keeps its own content.
    EXPECT_FALSE(folder.renameWithoutReplacing(QStringLiteral("x.json"), QStringLiteral("y.json")));
    EXPECT_EQ(contentOf(folder.path() + QStringLiteral("/y.json")), QByteArray("other"));
    EXPECT_TRUE(folder.renameWithoutReplacing(QStringLiteral("x.json"), QStringLiteral("z.json")));
    EXPECT_FALSE(folder.contains(QStringLiteral("x.json")));
    EXPECT_TRUE(folder.contains(QStringLiteral("z.json")));
}

TEST(PrivateFolder, SaysWhetherAFailedWriteGotAsFarAsAFile)
{
    QTemporaryDir root;
    PrivateFolder folder = PrivateFolder::open(root.path(), {QStringLiteral("f")});
    ASSERT_TRUE(folder.isOpen());
    // A non-empty folder named taken makes the final rename fail after a temporary file was
    // filled, so the error reports "cannot write".
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/taken/inside")));
    EXPECT_FALSE(folder.writeFile(QStringLiteral("taken"), "x", 0600));
    EXPECT_TRUE(folder.error().contains(QStringLiteral(": cannot write taken: "))) << folder.error().toStdString();

    // With the folder itself gone, not even a temporary file can be created, and the error names
    // that earlier stage instead.
    ASSERT_TRUE(QDir(folder.path()).removeRecursively());
    EXPECT_FALSE(folder.writeFile(QStringLiteral("x.json"), "x", 0600));
    EXPECT_TRUE(folder.error().contains(QStringLiteral(": cannot create a file for x.json: ")))
        << folder.error().toStdString();
}

TEST_P(AtomicFileMode, GivesTheFileItsMode)
{
    const ModeCase& c = GetParam();
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("f"));
    // Only rows that start from an existing file write a first version, and this checks that its
    // mode took effect.
    if (c.existingMode) {
        ASSERT_EQ(AtomicFile::write(path, "old", *c.existingMode), 0);
        ASSERT_EQ(modeOf(path), *c.existingMode);
    }
    {
        // The row's umask covers only the second write and is restored before the checks below.
        const ScopedUmask mask(c.umask);
        ASSERT_EQ(AtomicFile::write(path, "new", c.mode), 0);
    }
    EXPECT_EQ(modeOf(path), c.expected);
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    // Only f is left, so the temporary file was renamed into place rather than left beside it.
    EXPECT_EQ(entriesOf(root.path()), QStringList{QStringLiteral("f")});
}

// In given_mode_beats_the_umask, 0640 survives a umask of 077, so the mode is set as given rather
// than filtered by the mask. In no_mode_on_a_new_file_takes_the_umask, the result is 0666 with the
// umask 027 cleared: 0666 & ~027 = 0640.
INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileMode,
                         testing::Values(ModeCase{"given_mode_beats_the_umask", std::nullopt, 0640, 077, 0640},
                                         ModeCase{"given_mode_without_umask", std::nullopt, 0600, 0, 0600},
                                         ModeCase{"given_mode_replaces_the_old_one", 0644, 0600, 022, 0600},
                                         ModeCase{"no_mode_keeps_the_existing_one", 0640, std::nullopt, 077, 0640},
                                         ModeCase{"no_mode_on_a_new_file_takes_the_umask", std::nullopt, std::nullopt,
                                                  027, 0640}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST(AtomicFile, KeepRefusesAnExistingFileAndLeavesItAsItWas)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("t.conf"));
    ASSERT_EQ(AtomicFile::write(path, "theirs", 0644), 0);

    // With keep, an existing target makes the write return EEXIST. The file's content, its 0644
    // mode and the folder listing all stay as they were.
    EXPECT_EQ(AtomicFile::write(path, "mine", 0600, AtomicFile::Existing::keep), EEXIST);
    EXPECT_EQ(contentOf(path), QByteArray("theirs"));
    EXPECT_EQ(modeOf(path), 0644u);
    EXPECT_EQ(entriesOf(root.path()), QStringList{QStringLiteral("t.conf")});

    const QString fresh = root.filePath(QStringLiteral("u.conf"));
    // On a name that does not exist yet, keep writes normally.
    EXPECT_EQ(AtomicFile::write(fresh, "mine", 0600, AtomicFile::Existing::keep), 0);
    EXPECT_EQ(contentOf(fresh), QByteArray("mine"));
    EXPECT_EQ(modeOf(fresh), 0600u);
}

TEST(AtomicFile, ReplacesALinkInsteadOfWritingThroughIt)
{
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(AtomicFile::write(elsewhere, "untouched", 0644), 0);
    const QString path = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(elsewhere, path));

    // The write replaces the link itself with a regular file, so the link's target keeps both its
    // content and its mode.
    ASSERT_EQ(AtomicFile::write(path, "new", 0600), 0);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(contentOf(path), QByteArray("new"));
    EXPECT_EQ(contentOf(elsewhere), QByteArray("untouched"));
    EXPECT_EQ(modeOf(elsewhere), 0644u);
}

TEST(AtomicFile, AFailedWriteLeavesNoTemporaryFileAndSaysWhereItStopped)
{
    QTemporaryDir root;
    // A folder that is not empty cannot be renamed over: the last step fails.
    const QString taken = root.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/inside")));
    // An O_PATH descriptor serves only as the base folder for the *at calls; it is not used for
    // reading.
    const int folder = ::open(QFile::encodeName(root.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // stage starts at a value the call has to overwrite, so the check below proves the call
    // reports where it stopped.
    AtomicFile::Stage stage = AtomicFile::Stage::creating;
    EXPECT_NE(AtomicFile::writeAt(folder, QStringLiteral("taken"), "x", 0600, AtomicFile::Existing::replace, &stage),
              0);
    // Stopping at writing means a temporary file was made and filled but could not be renamed over
    // taken. The listings show that it was removed again and that taken is untouched.
    EXPECT_EQ(stage, AtomicFile::Stage::writing);
    EXPECT_EQ(entriesOf(root.path()), QStringList{QStringLiteral("taken")});
    EXPECT_EQ(entriesOf(taken), QStringList{QStringLiteral("inside")});
    ::close(folder);

    // In a folder that is gone no temporary file can be made.
    const QString gone = root.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkdir(gone));
    // The descriptor still refers to the folder after the folder is removed, so creating a file
    // through it fails with ENOENT.
    const int goneFolder = ::open(QFile::encodeName(gone).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(goneFolder, 0);
    ASSERT_TRUE(QDir().rmdir(gone));
    // Preset to writing so that the expected creating can only come from the call.
    stage = AtomicFile::Stage::writing;
    EXPECT_EQ(AtomicFile::writeAt(goneFolder, QStringLiteral("f"), "x", 0600, AtomicFile::Existing::replace, &stage),
              ENOENT);
    EXPECT_EQ(stage, AtomicFile::Stage::creating);
    ::close(goneFolder);

    // A path whose folder does not exist fails with ENOENT.
    EXPECT_EQ(AtomicFile::write(root.filePath(QStringLiteral("missing/f")), "x", 0600), ENOENT);
}

TEST(AtomicFile, WritesIntoAFolderItMayEnterButNotList)
{
    QTemporaryDir root;
    const QString dropBox = root.filePath(QStringLiteral("drop"));
    ASSERT_TRUE(QDir().mkdir(dropBox));
    // 0300 allows writing and entering the folder but not listing it, so the write must not need
    // to read the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(dropBox).constData(), 0300), 0);
    EXPECT_EQ(AtomicFile::write(dropBox + QStringLiteral("/f"), "x", 0600), 0);
    // Read permission is restored only so the result can be checked.
    ASSERT_EQ(::chmod(QFile::encodeName(dropBox).constData(), 0700), 0);
    EXPECT_EQ(contentOf(dropBox + QStringLiteral("/f")), QByteArray("x"));
    EXPECT_EQ(entriesOf(dropBox), QStringList{QStringLiteral("f")});
}

TEST(AtomicFile, TakesANameAsLongAsTheSystemAllows)
{
    QTemporaryDir root;
    // 255 characters is the longest file name common Linux filesystems take. A temporary name
    // built by adding to this name could not be created, yet the write has to succeed and leave
    // only this name.
    const QString name(255, QLatin1Char('n'));
    ASSERT_EQ(AtomicFile::write(root.filePath(name), "long", 0600), 0);
    EXPECT_EQ(contentOf(root.filePath(name)), QByteArray("long"));
    EXPECT_EQ(entriesOf(root.path()), QStringList{name});
}
