/*
 * Tests how the installer learns which uids the installed helper already allows, so that a new
 * install passes all of them again. Parsers for a single uid, a unit file, an init script and a
 * process command line are checked on literal text. filledIn cuts the sed step out of
 * installCommand and runs it on the shipped templates, so the result can be read back by the same
 * parsers and, for the init script, started against a printing start-stop-daemon. The
 * InstalledUids fixture writes files below a temporary root; cases that need root-owned files skip
 * unless the test runs as root.
 */
#include "HelperInstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// A second account that installs the helper keeps the first one's uid: the
// earlier uids are read back from the installed unit or script, and only
// plain numbers from a file only root can have written count.
namespace {

using Uids = QList<uint>;

// The unfilled templates in the source tree; PV_SOURCE_DIR must expand to a string literal for
// this concatenation to compile.
const QString sourceShare = QStringLiteral(PV_SOURCE_DIR "/resources/share");

// Gives an empty array when the file cannot be opened, so a missing file looks like an empty one;
// callers that care assert non-empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent directories are created first, and the mode is set by chmod after closing so it is exact
// whatever the umask. The ASSERTs here only return from this helper, not from the calling test.
void writeFile(const QString& path, const QByteArray& data, mode_t mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The part of the install command that fills in a template, run on the
// shipped template into `target`.
QByteArray filledIn(const QString& templatePath, const Uids& uids, bool unit)
{
    // The same template path is passed as both unit and init template; the helper path never
    // reaches the cut-out part.
    const QString command =
        HelperInstaller::installCommand(QStringLiteral("/x/helper"), templatePath, templatePath, uids);
    // The unit's sed follows " && " in the main chain, while the init script's sed follows "then "
    // inside the init.d branch, so the marker picks which of the two substitutions is taken.
    const QString marker =
        unit ? QStringLiteral(" && sed 's/@ALLOW_UID_ARGUMENTS@") : QStringLiteral("then sed 's/@ALLOW_UIDS@");
    qsizetype start = command.indexOf(marker);
    // No marker means an empty result, which makes the caller's contains checks fail instead of
    // running something else.
    if (start < 0)
        return {};
    // The slice runs from "sed " up to the " > " redirect, so the output goes to stdout, e.g. sed
    // 's/@ALLOW_UIDS@/1000 1001/' '<template>'.
    start = command.indexOf(QStringLiteral("sed "), start);
    const qsizetype end = command.indexOf(QStringLiteral(" > "), start);
    QProcess sh;
    // Run through /bin/sh -c so the quoting in the slice is read exactly as in the real command.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command.mid(start, end - start)});
    sh.waitForFinished();
    return sh.readAllStandardOutput();
}

TEST(AllowedUids, UidNumbers)
{
    // Only plain decimal digits within 32 bits count: 4294967294 is the largest accepted,
    // 4294967295 and longer numbers are refused, as are empty text, signs, spaces, trailing
    // letters and shell syntax.
    const std::pair<const char*, std::optional<uint>> cases[] = {
        {"1000", 1000u},
        {"0", 0u},
        {"4294967294", 4294967294u},
        {"4294967295", std::nullopt},
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {"10x", std::nullopt},
        {"1 0", std::nullopt},
        {"$(id)", std::nullopt},
        {"1000;rm", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HelperInstaller::parseUid(QByteArrayView(text)), expected);
    }
}

TEST(AllowedUids, ReadBackFromUnitScriptAndCommandLine)
{
    // Only lines starting with ExecStart= are read; a duplicate uid appears once, a non-number
    // argument is dropped while its neighbours stay, and an unfilled placeholder yields no uids.
    const struct {
        const char* name;
        QByteArray unit;
        Uids expected;
    } units[] = {
        {"two",
         "[Service]\nExecStart=/usr/local/libexec/pellvesk/com.pellvesk.helper --allow-uid=1000 --allow-uid=1001\n",
         {1000, 1001}},
        {"one, as installed before",
         "# x\nExecStart=/usr/local/libexec/pellvesk/com.pellvesk.helper --allow-uid=1000\n",
         {1000}},
        {"the same twice", "ExecStart=/h --allow-uid=7 --allow-uid=7\n", {7}},
        {"not a number is dropped", "ExecStart=/h --allow-uid=$(id) --allow-uid=1;x --allow-uid=8\n", {8}},
        {"only ExecStart counts", "# ExecStart=/h --allow-uid=5\nExecStartPre=/h --allow-uid=6\n", {}},
        {"placeholder left", "ExecStart=/h @ALLOW_UID_ARGUMENTS@\n", {}},
    };
    for (const auto& c : units) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperInstaller::allowedUidsOfUnit(c.unit), c.expected);
    }

    // Scripts carry a quoted, space-separated ALLOW_UIDS list; the older single ALLOW_UID= form is
    // still read, and an unclosed quote or unfilled placeholder gives nothing.
    const struct {
        const char* name;
        QByteArray script;
        Uids expected;
    } scripts[] = {
        {"two", "#!/bin/sh\nALLOW_UIDS=\"1000 1001\"\n", {1000, 1001}},
        {"old single", "#!/bin/sh\nALLOW_UID=1000\n", {1000}},
        {"not a number is dropped", "ALLOW_UIDS=\"1000 `id` 1001x 12\"\n", {1000, 12}},
        {"unterminated", "ALLOW_UIDS=\"1000 1001\n", {}},
        {"placeholder left", "ALLOW_UIDS=\"@ALLOW_UIDS@\"\n", {}},
        {"empty", "ALLOW_UIDS=\"\"\n", {}},
    };
    for (const auto& c : scripts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperInstaller::allowedUidsOfInitScript(c.script), c.expected);
    }

    const QByteArray helper = HelperInstaller::installedHelperPath;
    // A NUL-separated command line counts only when its first word is the installed helper's path.
    EXPECT_EQ(HelperInstaller::allowedUidsOfCommandLine(helper + '\0' + "--allow-uid=1000" + '\0' + "--allow-uid=1001"
                                                        + '\0'),
              (Uids{1000, 1001}));
    // Same arguments under another program, as when a recorded pid now belongs to something else,
    // give no uids.
    EXPECT_EQ(HelperInstaller::allowedUidsOfCommandLine(QByteArray("/bin/sleep") + '\0' + "--allow-uid=1000" + '\0'),
              Uids{})
        << "a pid reused by another program";
}

TEST(AllowedUids, TemplatesTakeEveryUidAndKeepTheirComments)
{
    const QString unitTemplate = sourceShare + QStringLiteral("/com.pellvesk.helper.service");
    const QString scriptTemplate = sourceShare + QStringLiteral("/com.pellvesk.helper.init");
    const QByteArray unit = filledIn(unitTemplate, {1000, 1001}, true);
    const QByteArray script = filledIn(scriptTemplate, {1000, 1001}, false);
    EXPECT_TRUE(unit.contains(
        "\nExecStart=/usr/local/libexec/pellvesk/com.pellvesk.helper --allow-uid=1000 --allow-uid=1001\n"))
        << unit.constData();
    EXPECT_TRUE(script.contains("\nALLOW_UIDS=\"1000 1001\"\n")) << script.constData();
    // Only the placeholder's line changed: the comments read as shipped.
    for (const auto& [filled, shipped] :
         {std::pair{unit, readAll(unitTemplate)}, std::pair{script, readAll(scriptTemplate)}}) {
        // Guards against readAll hiding a missing template as empty text.
        ASSERT_FALSE(shipped.isEmpty());
        QList<QByteArray> before = shipped.split('\n');
        QList<QByteArray> after = filled.split('\n');
        // The substitution must not add or remove lines.
        ASSERT_EQ(before.size(), after.size());
        int changed = 0;
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i] != after[i]) {
                ++changed;
                // sed replaces on every line containing the placeholder, so exactly one changed
                // line that is not a comment shows the comments never contain it.
                EXPECT_FALSE(after[i].startsWith('#')) << after[i].constData();
            }
        }
        EXPECT_EQ(changed, 1);
    }
    // What is written is read back the same.
    EXPECT_EQ(HelperInstaller::allowedUidsOfUnit(unit), (Uids{1000, 1001}));
    EXPECT_EQ(HelperInstaller::allowedUidsOfInitScript(script), (Uids{1000, 1001}));
}

// The filled-in init script starts the daemon with one --allow-uid per
// account: run its start with stand-ins for the daemon and start-stop-daemon.
TEST(AllowedUids, InitScriptPassesEveryUid)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray script = filledIn(sourceShare + QStringLiteral("/com.pellvesk.helper.init"), {1000, 1001}, false);
    // Points DAEMON at a file in the temporary dir instead of the installed helper path.
    script.replace("DAEMON=/usr/local/libexec/pellvesk/com.pellvesk.helper",
                   "DAEMON=" + QFile::encodeName(dir.path()) + "/daemon");
    writeFile(dir.path() + "/init", script, 0755);
    writeFile(dir.path() + "/daemon", "#!/bin/sh\n", 0755);
    // This start-stop-daemon prints each argument in brackets, so two separate words show as
    // [--allow-uid=1000][--allow-uid=1001] rather than one joined word.
    writeFile(dir.path() + "/bin/start-stop-daemon", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n",
              0755);
    QProcess sh;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The temporary bin dir comes first, so the script finds the printing start-stop-daemon before
    // any real one.
    env.insert(QStringLiteral("PATH"), dir.path() + QStringLiteral("/bin:/usr/bin:/bin"));
    sh.setProcessEnvironment(env);
    sh.start(QStringLiteral("/bin/sh"), {dir.path() + "/init", QStringLiteral("start")});
    ASSERT_TRUE(sh.waitForFinished());
    const QByteArray seen = sh.readAllStandardOutput();
    EXPECT_TRUE(
        seen.endsWith("[--exec][" + QFile::encodeName(dir.path()) + "/daemon][--][--allow-uid=1000][--allow-uid=1001]"))
        << seen.constData();
}

// Each uid becomes its own --allow-uid word in the unit and after "--" in the plain start, and a
// bare number in the init script's list.
TEST(AllowedUids, InstallCommandAllowsEveryUid)
{
    const QString command =
        HelperInstaller::installCommand(QStringLiteral("/h"), QStringLiteral("/u"), QStringLiteral("/i"), {1000, 1001});
    EXPECT_TRUE(command.contains(
        QStringLiteral(" && sed 's/@ALLOW_UID_ARGUMENTS@/--allow-uid=1000 --allow-uid=1001/' '/u' > ")));
    EXPECT_TRUE(command.contains(QStringLiteral("then sed 's/@ALLOW_UIDS@/1000 1001/' '/i' > ")));
    EXPECT_TRUE(command.endsWith(QStringLiteral(" -- --allow-uid=1000 --allow-uid=1001; fi"))) << command.toStdString();
}

// The installed files below a root of the test's own.
class InstalledUids : public ::testing::Test {
protected:
    // Installed paths are taken as absolute and appended to the test's root, so nothing outside
    // the temporary dir is touched.
    QString unitPath() const { return root.path() + QString::fromLatin1(HelperInstaller::installedUnitPath); }
    QString scriptPath() const { return root.path() + QString::fromLatin1(HelperInstaller::installedInitScriptPath); }
    // A run/systemd/system directory under the root is what makes installedAllowedUids read the
    // unit instead of the init script.
    void useSystemd() { QDir().mkpath(root.path() + "/run/systemd/system"); }
    // chown to 0:0 only succeeds as root; the callers skip otherwise.
    void ownByRoot(const QString& path) { ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0); }

    QTemporaryDir root;
};

TEST_F(InstalledUids, FilesAnyoneButRootCouldHaveWrittenDoNotCount)
{
    writeFile(scriptPath(), "ALLOW_UIDS=\"1000 1001\"\n", 0755);
    // Without root the file belongs to the test user, so it is ignored and only the new uid is
    // allowed.
    if (::geteuid() != 0) {
        // Owned by this user, not root: someone without root rights must not
        // be able to slip a uid in.
        EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{});
        // E.g. nothing valid is installed and 1002 installs: the result is just {1002}.
        EXPECT_EQ(HelperInstaller::uidsToAllow(root.path(), 1002), Uids{1002});
        GTEST_SKIP() << "the rest needs root: it makes files owned by root";
    }
    ownByRoot(scriptPath());
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), (Uids{1000, 1001}));
    // An already listed uid is not added twice, and a new one is appended after the existing ones:
    // 1002 gives {1000, 1001, 1002}.
    EXPECT_EQ(HelperInstaller::uidsToAllow(root.path(), 1001), (Uids{1000, 1001}));
    EXPECT_EQ(HelperInstaller::uidsToAllow(root.path(), 1002), (Uids{1000, 1001, 1002}));

    // Group write permission alone makes an otherwise valid root-owned file count for nothing.
    ASSERT_EQ(::chmod(QFile::encodeName(scriptPath()).constData(), 0775), 0);
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{}) << "group-writable";
    ASSERT_EQ(::chmod(QFile::encodeName(scriptPath()).constData(), 0755), 0);
    // 65534 is just an owner other than root.
    ASSERT_EQ(::chown(QFile::encodeName(scriptPath()).constData(), 65534, 65534), 0);
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{}) << "owned by another user";

    // A link to a root-owned file is not the installed script.
    writeFile(root.path() + "/elsewhere", "ALLOW_UIDS=\"4242\"\n", 0755);
    ownByRoot(root.path() + "/elsewhere");
    ASSERT_EQ(::unlink(QFile::encodeName(scriptPath()).constData()), 0);
    // The script path becomes a symlink to a root-owned file with a valid list; it must still give
    // no uids.
    ASSERT_EQ(::symlink(QFile::encodeName(root.path() + "/elsewhere").constData(),
                        QFile::encodeName(scriptPath()).constData()),
              0);
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{});

    // A named pipe is not waited on.
    ASSERT_EQ(::unlink(QFile::encodeName(scriptPath()).constData()), 0);
    // Reading a FIFO with no writer would block, so getting an empty result at all shows the file
    // type is checked before opening.
    ASSERT_EQ(::mkfifo(QFile::encodeName(scriptPath()).constData(), 0644), 0);
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{});
}

TEST_F(InstalledUids, TheFileTheInstallRewritesIsTheOneRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: makes files owned by root";
    // Both files are valid and root-owned but carry different uids, so the result shows which one
    // was read.
    writeFile(unitPath(), "ExecStart=/h --allow-uid=2000\n", 0644);
    ownByRoot(unitPath());
    writeFile(scriptPath(), "ALLOW_UIDS=\"3000\"\n", 0755);
    ownByRoot(scriptPath());
    // Without systemd the init script is rewritten; with it, the unit.
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{3000});
    useSystemd();
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{2000});

    // A unit too large to be ours is not read.
    writeFile(unitPath(), "ExecStart=/h --allow-uid=2000\n" + QByteArray(100 * 1024, '#'), 0644);
    ownByRoot(unitPath());
    EXPECT_EQ(HelperInstaller::installedAllowedUids(root.path()), Uids{});
}

}  // namespace
