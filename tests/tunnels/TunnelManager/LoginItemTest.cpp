/*
 * Tests the login item and the desktop entries the manager writes. setStartAtLogin writes or
 * removes the autostart .desktop entry and saves the state each time. An autostart path that is a
 * file turns the switch back off, shows a banner and leaves one report. LoginItem::execValue
 * quotes a program for an Exec line, and programOfExec reads it back. makeInstall builds an
 * install folder, and FollowProgram starts the manager as a given program. This shows the start-up
 * rules: the autostart and menu entries follow a moved install, a build tree leaves a still
 * existing install's entries alone, and entries the manager did not write, including symlinks, are
 * never changed.
 */
#include "LoginItem.h"
#include "ManagerFixture.h"

namespace {

class LoginItemSwitch : public ManagerFixture {
protected:
    QString entry() const { return xdg.configHome() + "/autostart/pellvesk.desktop"; }
};

// The default loginItemProgram contains a space, so the Exec line must come out quoted.
TEST_F(LoginItemSwitch, OnWritesTheAutostartEntryAndOffRemovesIt)
{
    TunnelManager& m = start(false);
    QSignalSpy changed(&m, &TunnelManager::startAtLoginChanged);
    m.setStartAtLogin(true);
    // One signal for the single change from off to on.
    EXPECT_EQ(changed.count(), 1);
    const QByteArray desktop = readFile(entry());
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\nType=Application\nName=PellVesk\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nExec=\"/opt/pell vesk/bin/pellvesk\"\n")) << desktop.constData();
    // Linux desktops have a panel, not a menu bar.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nComment=WireGuard-Tunnel in der Leiste\n").toUtf8()))
        << desktop.constData();
    // Switching on saves startAtLogin:true straight away.
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":true})");

    m.setStartAtLogin(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");

    // The same value again still unregisters and rewrites the state.
    ::unlink(QFile::encodeName(stateFile()).constData());
    // The state file was deleted, so its reappearance proves that the unchanged value was still
    // saved.
    m.setStartAtLogin(false);
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
    // Switching on, off and off again raised no error report.
    EXPECT_TRUE(reports().empty());
}

// A stored true is taken as it is; start-up writes no autostart entry from it.
TEST_F(LoginItemSwitch, StoredOnAtStartUpDoesNotTouchTheEntry)
{
    writeFile(stateFile(), R"({"activeTunnels":[],"startAtLogin":true})");
    TunnelManager& m = start(false);
    EXPECT_TRUE(m.startAtLogin());
    EXPECT_FALSE(QFile::exists(entry()));
}

TEST_F(LoginItemSwitch, RefusedRegistrationSwitchesBackOffAndSaysSo)
{
    // A regular file where the autostart folder should be makes creating the folder fail with "Not
    // a directory".
    writeFile(xdg.configHome() + "/autostart", "not a folder");
    TunnelManager& m = start(false);
    QSignalSpy changed(&m, &TunnelManager::startAtLoginChanged);
    m.setStartAtLogin(true);
    EXPECT_FALSE(m.startAtLogin());
    EXPECT_EQ(changed.count(), 2);  // on, then back off
    // The saved state holds false, matching the switched-back value rather than the attempt.
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„Beim Login starten“ ließ sich nicht einschalten: Not a directory"));
    const auto calls = reports();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, QStringLiteral("Beim Login starten"));
    EXPECT_EQ(calls[0].file, QStringLiteral("PellVesk/TunnelManager"));
    EXPECT_EQ(calls[0].line, 475);
    EXPECT_EQ(calls[0].function, QStringLiteral("updateLoginItem()"));
}

TEST(LoginItemEntry, ExecQuotesTheProgram)
{
    // The program path is wrapped in double quotes.
    EXPECT_EQ(LoginItem::execValue(QStringLiteral("/usr/bin/pellvesk")), QStringLiteral("\"/usr/bin/pellvesk\""));
    // " and $ get a backslash, and every backslash is then written twice.
    EXPECT_EQ(LoginItem::execValue(QStringLiteral("/a\"b/$x/100%")), QStringLiteral("\"/a\\\\\"b/\\\\$x/100%%\""));
    // A lone backslash comes out as four.
    EXPECT_EQ(LoginItem::execValue(QStringLiteral("/back\\slash")), QStringLiteral("\"/back\\\\\\\\slash\""));
}

}  // namespace

namespace {

// An install folder as cmake --install makes it, below the test's home.
QString makeInstall(const QString& folder)
{
    // Only the layout matters, so the programs are tiny scripts; 0755 makes bin/pellvesk
    // executable, which isInstallFolder checks.
    writeFile(folder + "/bin/pellvesk", "#!/bin/sh\n", 0755);
    writeFile(folder + "/libexec/pellvesk/com.pellvesk.helper", "#!/bin/sh\n", 0755);
    // The real desktop template from the source tree is copied in, so the menu entry is built from
    // what actually ships.
    QFile shipped(QStringLiteral(PV_SOURCE_DIR "/resources/share/pellvesk.desktop"));
    EXPECT_TRUE(shipped.open(QIODevice::ReadOnly));
    writeFile(folder + "/share/pellvesk/pellvesk.desktop", shipped.readAll(), 0644);
    writeFile(folder + "/share/pellvesk/Info.json", "{}", 0644);
    writeFile(folder + "/share/icons/hicolor/512x512/apps/pellvesk.png", "png", 0644);
    // The program path is what the manager is then started as.
    return folder + "/bin/pellvesk";
}

class FollowProgram : public ManagerFixture {
protected:
    QString autostart() const { return xdg.configHome() + "/autostart/pellvesk.desktop"; }
    QString menuEntry() const { return xdg.dataHome() + "/applications/pellvesk.desktop"; }
    // The program named by the autostart entry's Exec, or nullopt when the entry is not one the
    // manager wrote.
    std::optional<QString> autostartProgram() const { return LoginItem::programOfOurEntry(autostart()); }
    // Starts with the helper installed and the login item program set to the given path.
    TunnelManager& startAs(const QString& program)
    {
        TunnelManager::Options o = options();
        o.loginItemProgram = program;
        return start(std::move(o));
    }
};

TEST_F(FollowProgram, AnInstalledProgramGetsTheLoginItemAndTheMenuEntry)
{
    const QString program = makeInstall(xdg.root() + "/home/.local/opt/PellVesk");
    TunnelManager& m = startAs(program);
    // Starting as an installed program alone does not create the autostart entry.
    EXPECT_FALSE(QFile::exists(autostart())) << "start-up registers nothing by itself";
    m.setStartAtLogin(true);
    EXPECT_EQ(autostartProgram(), program);

    const QByteArray menu = readFile(menuEntry());
    EXPECT_TRUE(menu.startsWith("[Desktop Entry]\nType=Application\nName=PellVesk\n")) << menu.constData();
    EXPECT_TRUE(menu.contains("\nExec=\"" + program.toUtf8() + "\"\n")) << menu.constData();
    // The icon line points into the install folder by absolute path.
    EXPECT_TRUE(menu.contains("\nIcon=" + xdg.root().toUtf8()
                              + "/home/.local/opt/PellVesk/share/icons/hicolor/512x512/apps/pellvesk.png\n"));
    // The template's '#' note lines are dropped when the entry is written.
    EXPECT_FALSE(menu.contains('#')) << "the template's notes stay in the template";
    EXPECT_EQ(LoginItem::programOfOurEntry(menuEntry()), program);
}

TEST_F(FollowProgram, AMovedInstallTakesBothEntriesAlong)
{
    const QString before = makeInstall(xdg.root() + "/opt/PellVesk");
    startAs(before).setStartAtLogin(true);
    // Destroying the manager lets the next start run the start-up check again.
    manager.reset();
    // Moved by hand (or an update unpacked elsewhere): the old path is gone.
    ASSERT_TRUE(QDir().rename(xdg.root() + "/opt/PellVesk", xdg.root() + "/apps/PellVesk")
                || (QDir().mkpath(xdg.root() + "/apps")
                    && QDir().rename(xdg.root() + "/opt/PellVesk", xdg.root() + "/apps/PellVesk")));
    const QString after = xdg.root() + "/apps/PellVesk/bin/pellvesk";
    // Until the manager starts again, the autostart entry still names the old path.
    ASSERT_EQ(autostartProgram(), before);
    startAs(after);
    EXPECT_EQ(autostartProgram(), after);
    EXPECT_EQ(LoginItem::programOfOurEntry(menuEntry()), after);
    EXPECT_TRUE(readFile(menuEntry()).contains("\nIcon=" + xdg.root().toUtf8() + "/apps/PellVesk/share/icons/"));
    // Following the move keeps login start switched on in the state.
    EXPECT_TRUE(readFile(stateFile()).contains("\"startAtLogin\":true"));
}

TEST_F(FollowProgram, ABuildTreeLeavesAnInstalledProgramItsEntriesButReplacesAMissingOne)
{
    const QString installed = makeInstall(xdg.root() + "/opt/PellVesk");
    startAs(installed).setStartAtLogin(true);
    const QByteArray menu = readFile(menuEntry());
    manager.reset();

    // A build tree: bin/pellvesk beside everything else of a build.
    const QString built = xdg.root() + "/src/build/bin/pellvesk";
    writeFile(built, "#!/bin/sh\n", 0755);
    // CMakeCache.txt next to bin marks the folder as a build tree rather than an install.
    writeFile(xdg.root() + "/src/build/CMakeCache.txt", "", 0644);
    startAs(built);
    // The installed program still exists, so a build tree leaves its autostart entry and menu
    // entry byte for byte.
    EXPECT_EQ(autostartProgram(), installed);
    EXPECT_EQ(readFile(menuEntry()), menu);
    manager.reset();

    // The installed program is gone: the autostart entry would start nothing.
    QDir(xdg.root() + "/opt/PellVesk").removeRecursively();
    startAs(built);
    // With the install gone, the autostart entry is pointed at the build tree's program, but no
    // menu entry is written for it.
    EXPECT_EQ(autostartProgram(), built);
    EXPECT_EQ(readFile(menuEntry()), menu) << "a build tree writes no menu entry";
}

TEST_F(FollowProgram, EntriesThatAreNotOursStayAsTheyAre)
{
    const QString program = makeInstall(xdg.root() + "/opt/PellVesk");
    // Each text breaks one condition of the manager's own entry: the program, the Name, Exec in
    // the [Desktop Entry] group, or an Exec without arguments.
    const struct {
        const char* name;
        QByteArray text;
    } foreign[] = {
        {"another program", "[Desktop Entry]\nType=Application\nName=PellVesk\nExec=/usr/bin/something\n"},
        {"another name", "[Desktop Entry]\nType=Application\nName=Other\nExec=\"/gone/bin/pellvesk\"\n"},
        {"Exec in another group", "[Desktop Entry]\nName=PellVesk\n[Desktop Action x]\nExec=\"/gone/bin/pellvesk\"\n"},
        {"an Exec with arguments", "[Desktop Entry]\nName=PellVesk\nExec=/gone/bin/pellvesk --x\n"},
    };
    // For each foreign text, a fresh start must leave both files byte for byte.
    for (const auto& c : foreign) {
        SCOPED_TRACE(c.name);
        writeFile(autostart(), c.text, 0644);
        writeFile(menuEntry(), c.text, 0644);
        startAs(program);
        EXPECT_EQ(readFile(autostart()), c.text);
        EXPECT_EQ(readFile(menuEntry()), c.text);
        manager.reset();
    }

    // A link, even to an entry of ours, is the user's own arrangement.
    writeFile(xdg.root() + "/mine.desktop", "[Desktop Entry]\nName=PellVesk\nExec=\"/gone/bin/pellvesk\"\n", 0644);
    QFile::remove(autostart());
    // The autostart entry is replaced by a symlink to a file that otherwise looks like an entry of
    // the manager's own.
    ASSERT_TRUE(QFile::link(xdg.root() + "/mine.desktop", autostart()));
    startAs(program);
    // The link stays a link, and its target's text is not rewritten to the running program.
    EXPECT_TRUE(QFileInfo(autostart()).isSymLink());
    EXPECT_EQ(readFile(xdg.root() + "/mine.desktop"), "[Desktop Entry]\nName=PellVesk\nExec=\"/gone/bin/pellvesk\"\n");
}

// Each execValue output reads back as the same program, including one with a space and one with ",
// $, `, % and a backslash.
TEST(LoginItemEntry, ExecReadsBackAsItsProgram)
{
    for (const QString& program : {QStringLiteral("/usr/bin/pellvesk"), QStringLiteral("/opt/pell vesk/bin/pellvesk"),
                                   QStringLiteral("/a\"b/$x/`y`/100%/back\\slash/bin/pellvesk")}) {
        EXPECT_EQ(LoginItem::programOfExec(LoginItem::execValue(program)), program) << program.toStdString();
    }
    // A plain path with no quotes and no characters needing escapes is accepted as it is.
    EXPECT_EQ(LoginItem::programOfExec(QStringLiteral("/plain/bin/pellvesk")), QStringLiteral("/plain/bin/pellvesk"));
    // Rejected: a bare name, stray inner or trailing quotes, a single % inside quotes, an unquoted
    // space, a lone quote and the empty string.
    for (const char* odd : {"pellvesk", "\"/a\"b\"", "\"/a\\\"", "\"100%\"", "/a b", "\"", ""})
        EXPECT_EQ(LoginItem::programOfExec(QString::fromUtf8(odd)), std::nullopt) << odd;
}

TEST(LoginItemEntry, InstallFolders)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/PellVesk";
    makeInstall(folder);
    // makeInstall's layout, with nothing else in the folder, counts as an install folder.
    EXPECT_TRUE(LoginItem::isInstallFolder(folder));
    writeFile(folder + "/README", "", 0644);
    // Any extra file, such as a README, means the folder is no longer counted as one.
    EXPECT_FALSE(LoginItem::isInstallFolder(folder)) << "a folder shared with other things";
    QFile::remove(folder + "/README");
    ::chmod(QFile::encodeName(folder + "/bin/pellvesk").constData(), 0644);
    // bin/pellvesk without its execute bits is not enough, nor is a folder that does not exist.
    EXPECT_FALSE(LoginItem::isInstallFolder(folder));
    EXPECT_FALSE(LoginItem::isInstallFolder(dir.path() + "/none"));
}

}  // namespace
