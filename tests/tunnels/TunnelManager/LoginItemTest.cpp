#include "LoginItem.h"
#include "ManagerFixture.h"

namespace {

class LoginItemSwitch : public ManagerFixture {
protected:
    QString entry() const { return xdg.configHome() + "/autostart/pellvesk.desktop"; }
};

TEST_F(LoginItemSwitch, OnWritesTheAutostartEntryAndOffRemovesIt)
{
    TunnelManager& m = start(false);
    QSignalSpy changed(&m, &TunnelManager::startAtLoginChanged);
    m.setStartAtLogin(true);
    EXPECT_EQ(changed.count(), 1);
    const QByteArray desktop = readFile(entry());
    EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\nType=Application\nName=PellVesk\n")) << desktop.constData();
    EXPECT_TRUE(desktop.contains("\nExec=\"/opt/pell vesk/bin/pellvesk\"\n")) << desktop.constData();
    // Linux desktops have a panel, not a menu bar.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nComment=WireGuard-Tunnel in der Leiste\n").toUtf8()))
        << desktop.constData();
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":true})");

    m.setStartAtLogin(false);
    EXPECT_FALSE(QFile::exists(entry()));
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");

    // The same value again still unregisters and rewrites the state.
    ::unlink(QFile::encodeName(stateFile()).constData());
    m.setStartAtLogin(false);
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
    EXPECT_TRUE(reports().empty());
}

TEST_F(LoginItemSwitch, StoredOnAtStartUpDoesNotTouchTheEntry)
{
    writeFile(stateFile(), R"({"activeTunnels":[],"startAtLogin":true})");
    TunnelManager& m = start(false);
    EXPECT_TRUE(m.startAtLogin());
    EXPECT_FALSE(QFile::exists(entry()));
}

TEST_F(LoginItemSwitch, RefusedRegistrationSwitchesBackOffAndSaysSo)
{
    writeFile(xdg.configHome() + "/autostart", "not a folder");
    TunnelManager& m = start(false);
    QSignalSpy changed(&m, &TunnelManager::startAtLoginChanged);
    m.setStartAtLogin(true);
    EXPECT_FALSE(m.startAtLogin());
    EXPECT_EQ(changed.count(), 2);  // on, then back off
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
    EXPECT_EQ(LoginItem::execValue(QStringLiteral("/usr/bin/pellvesk")), QStringLiteral("\"/usr/bin/pellvesk\""));
    // " and $ get a backslash, and every backslash is then written twice.
    EXPECT_EQ(LoginItem::execValue(QStringLiteral("/a\"b/$x/100%")), QStringLiteral("\"/a\\\\\"b/\\\\$x/100%%\""));
    EXPECT_EQ(LoginItem::execValue(QStringLiteral("/back\\slash")), QStringLiteral("\"/back\\\\\\\\slash\""));
}

}  // namespace
