/*
 * Renders the panel in chosen states for visual inspection and asserts each state before it is
 * saved. Each test arranges the tunnel manager and the helper through AppFixture, for example by
 * holding or failing an answer, changing a file's mode or planting a broken state file. It then
 * opens the panel as a popup and drives it with clicks or a refresh until the wanted row, banner
 * or setup screen appears. `shoot` renders that state once in the light palette and once in the
 * dark one, checking clipping and cut texts before saving the image. `SetUp` and `TearDown`
 * bracket every test with the application palette it found, and they destroy the panel before
 * AppFixture's own teardown runs.
 */
#include "AppFixture.h"
#include "Appearance.h"
#include "BusyIndicator.h"
#include "ContentView.h"
#include "MenuFooter.h"
#include "TunnelList.h"
#include "LayoutHold.h"
#include "ErrorBanner.h"
#include "ForeignTunnelRow.h"
#include "HelperSetupView.h"
#include "ImportSources.h"
#include "MenuPanel.h"
#include "PlainButton.h"
#include "ReadabilityCheck.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"
#include "TunnelRow.h"
#include "UpdateTestSupport.h"
#include "update/UpdateManager.h"
#include "TunnelManagerTestAccess.h"

#include <QTest>

#include <sys/stat.h>

// The panel in every state worth looking at, light and dark, saved under the
// build tree's test-output folder. Each shot also checks that the state it
// shows is really there and that nothing is cut off.
class Screenshots : public AppFixture {
protected:
    // The palette is captured after AppFixture's setup and replaced with the light one, so each
    // test starts light whatever ran before it.
    void SetUp() override
    {
        AppFixture::SetUp();
        m_oldPalette = QApplication::palette();
        QApplication::setPalette(lightPalette());
    }

    void TearDown() override
    {
        QApplication::setPalette(m_oldPalette);
        // The panel was built over the manager's raw pointer, so it is released before AppFixture
        // tears down its state.
        panel.reset();
        AppFixture::TearDown();
    }

    // `updates` may be null; the rectangle stands for a tray icon at the top of the screen, and
    // the popup places itself against it.
    MenuPanel& openPanel(UpdateManager* updates = nullptr)
    {
        panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::popup, updates);
        panel->popUp(QRect(600, 0, 22, 22));
        // EXPECT rather than ASSERT: a window that never shows is recorded, but the caller still
        // gets the panel.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return *panel;
    }

    ContentView& menu()
    {
        // The content view is null while the panel shows the helper's setup screen, so tests of
        // that state use `helperSetupView()` instead.
        EXPECT_TRUE(panel && panel->contentView());
        return *panel->contentView();
    }

    // Linear search over the rows currently in the list; gives nullptr when no row carries that
    // tunnel id.
    TunnelRow* rowWidget(const QString& id)
    {
        for (TunnelRow* r : menu().tunnelList()->tunnelRows())
            if (r->tunnel().id == id)
                return r;
        return nullptr;
    }

    // Light first, then dark: the same widgets, switched live.
    void shoot(const QString& name)
    {
        for (bool dark : {false, true}) {
            QApplication::setPalette(dark ? darkPalette() : lightPalette());
            // The wait lets the live palette switch repaint before anything is measured.
            settle(30);
            // Resizing to the content first means the clip and cut-text checks see the size the
            // panel wants for this state.
            panel->adjustSize();
            expectNothingClipped(panel.get());
            // Every text of the panel's own whole; tunnel names may give way.
            EXPECT_EQ(cutTexts(panel.get(), {QStringLiteral("name")}).join(QLatin1Char('\n')).toStdString(), "")
                << (dark ? "dark" : "light");
            const QImage image = panel->grab().toImage();
            // For example, `shoot("empty")` writes menu-empty-light.png and then
            // menu-empty-dark.png.
            const QString file = testOutputPath(QStringLiteral("menu-%1-%2.png").arg(name, dark ? "dark" : "light"));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
        // Back to light, so checks that follow in the test and a later `shoot` start from the same
        // palette.
        QApplication::setPalette(lightPalette());
    }

    std::unique_ptr<MenuPanel> panel;

private:
    // The application palette from before the test, put back in TearDown.
    QPalette m_oldPalette;
};

TEST_F(Screenshots, UpdateBadgeInTheStrip)
{
    addConfig(QStringLiteral("home"));
    start();
    const auto updates = UpdateManagerTestAccess::make(
        testConfiguration(QUrl(QStringLiteral("http://127.0.0.1:9")), {}), Bundle::main(), {});
    UpdateManifest release = sampleManifest(QUrl(QStringLiteral("https://downloads.example.org/PellVesk-1.1.zip")));
    release.version = QStringLiteral("1.1");
    // The release is marked available through test access, so the badge row depends only on this
    // state.
    UpdateManagerTestAccess::setAvailable(*updates, release);
    openPanel(updates.get());
    ASSERT_TRUE(menu().badgeRow()->isVisible());
    shoot(QStringLiteral("update-badge"));
    // `updates` is a local of this test, while TearDown would destroy the panel only later;
    // resetting here makes the panel go first.
    panel.reset();
}

TEST_F(Screenshots, HelperMissing)
{
    // With no helper the panel shows the setup view in place of the list, which is 380 wide
    // against the list's 420.
    start(false);
    openPanel();
    ASSERT_TRUE(panel->helperSetupView());
    EXPECT_EQ(panel->helperSetupView()->width(), 380);
    shoot(QStringLiteral("helper-missing"));
}

TEST_F(Screenshots, HelperOfAnotherAccount)
{
    startWithHelperOfAnotherAccount();
    openPanel();
    ASSERT_TRUE(panel->helperSetupView());
    EXPECT_TRUE(panel->helperSetupView()->explanationLabel()->text().contains(QStringLiteral("anderes Benutzerkonto")));
    shoot(QStringLiteral("helper-other-account"));
}

TEST_F(Screenshots, HelperStopped)
{
    addConfig(QStringLiteral("buero"));
    addConfig(QStringLiteral("zuhause"), QStringLiteral("10.9.0.2/32"));
    TunnelManager::Options o = options();
    // The short recheck timeout and poll interval make the lost helper show in the panel within
    // the wait.
    o.helperRecheckTimeout = std::chrono::milliseconds(300);
    o.helperStartPollInterval = std::chrono::milliseconds(50);
    start(std::move(o));
    bringUp(QStringLiteral("buero"));
    bringUp(QStringLiteral("zuhause"));
    openPanel();
    // The helper is killed only after both tunnels are up, so the setup screen has tunnels to name
    // as staying up.
    helper.kill();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*manager));
    ASSERT_TRUE(waitUntil([&] { return panel->helperSetupView() != nullptr; }));
    EXPECT_EQ(panel->helperSetupView()->shownTitle(), HelperSetupView::titleText(true));
    EXPECT_EQ(panel->helperSetupView()->shownTunnelsStayUp(),
              HelperSetupView::tunnelsStayUpText({QStringLiteral("buero"), QStringLiteral("zuhause")}));
    shoot(QStringLiteral("helper-stopped-tunnels-up"));
}

TEST_F(Screenshots, EmptyList)
{
    start();
    openPanel();
    EXPECT_TRUE(menu().emptyState()->isVisible());
    EXPECT_FALSE(menu().tunnelList()->isVisible());
    EXPECT_EQ(menu().width(), 420);
    shoot(QStringLiteral("empty"));
}

TEST_F(Screenshots, TwoTunnelsOneConnectedOneBeingChecked)
{
    addConfig(QStringLiteral("home"), QStringLiteral("10.8.0.2/32"));
    addConfig(QStringLiteral("office-vpn"), QStringLiteral("10.44.0.7/32"));
    start();
    helper.setStatistics(QStringLiteral("home"), now - 20, 1'572'864, 327'680);
    bringUp(QStringLiteral("home"));
    openPanel();

    // The next status answer is held back, so office-vpn is up but not yet checked.
    helper.holdStatus();
    // The click goes straight to the switch widget, not through the window; the wait then wants
    // the tunnel active and no longer toggling.
    QTest::mouseClick(rowWidget(QStringLiteral("office-vpn"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const Tunnel* t = row(QStringLiteral("office-vpn"));
        return t && t->isActive && !t->isToggling;
    }));
    // The row takes its new lines once the pointer that clicked rests.
    ASSERT_TRUE(waitUntil([&] { return !menu().layoutHold()->isHolding(); }));
    TunnelRow* home = rowWidget(QStringLiteral("home"));
    TunnelRow* office = rowWidget(QStringLiteral("office-vpn"));
    // Non-breaking spaces are turned into plain ones for the comparison: 1,572,864 bytes is
    // 1,572,864 / 1,048,576 = 1.5 MB, and 327,680 bytes is 327,680 / 1,024 = 320.0 KB.
    EXPECT_EQ(home->statusLabel()->text().replace(QChar(0xA0), QLatin1Char(' ')),
              QStringLiteral("Verbunden — 1.5 MB empfangen, 320.0 KB gesendet"));
    // The status answer is still held, so the row that just came up shows the checking text
    // instead of counts.
    EXPECT_EQ(office->statusLabel()->text(), QStringLiteral("Wird geprüft…"));
    EXPECT_TRUE(office->addressButton()->isVisible());
    shoot(QStringLiteral("two-tunnels"));
    // The held answer is let go after the shot, so it is not left pending when the test ends.
    helper.releaseStatus();
}

TEST_F(Screenshots, SwitchInFlight)
{
    addConfig(QStringLiteral("home"));
    addConfig(QStringLiteral("office-vpn"));
    start();
    openPanel();
    // Holding the helper's up call keeps the switch in flight, with the spinner standing in for
    // the switch.
    helper.hold(QStringLiteral("up"), QStringLiteral("office-vpn"));
    QTest::mouseClick(rowWidget(QStringLiteral("office-vpn"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("office-vpn"))->spinner()->isVisible(); }));
    EXPECT_FALSE(rowWidget(QStringLiteral("office-vpn"))->toggleSwitch()->isVisible());
    shoot(QStringLiteral("switch-in-flight"));
    helper.release(QStringLiteral("up"), QStringLiteral("office-vpn"));
    // The test waits for the switch to return, so it ends with the call finished.
    ASSERT_TRUE(waitUntil([&] { return rowWidget(QStringLiteral("office-vpn"))->toggleSwitch()->isVisible(); }));
}

TEST_F(Screenshots, ForeignTunnel)
{
    addConfig(QStringLiteral("home"));
    helper.addLiveTunnel(QStringLiteral("wg-left-over"));
    start();
    openPanel();
    // The refresh after opening is what finds the live tunnel with no configuration; it shows as
    // one foreign row in its own section.
    manager->refresh();
    ASSERT_TRUE(waitUntil([&] { return menu().tunnelList()->foreignRows().size() == 1; }));
    EXPECT_TRUE(menu().tunnelList()->foreignSection()->isVisible());
    shoot(QStringLiteral("foreign"));
}

TEST_F(Screenshots, ErrorBannerWithTwoLines)
{
    addConfig(QStringLiteral("home"));
    addConfig(QStringLiteral("office-vpn"));
    // Two lines of helper output; the banner puts a line naming the tunnel in front of them, three
    // lines in all, as the expected message shows.
    helper.fail(QStringLiteral("up"), QStringLiteral("office-vpn"),
                "RTNETLINK answers: Address already in use\nUnable to bring up interface office-vpn");
    start();
    openPanel();
    QTest::mouseClick(rowWidget(QStringLiteral("office-vpn"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu().errorBanner()->isVisible(); }));
    EXPECT_EQ(menu().errorBanner()->message(),
              QStringLiteral("„office-vpn“ ließ sich nicht einschalten.\nRTNETLINK answers: Address already in use\n"
                             "Unable to bring up interface office-vpn"));
    shoot(QStringLiteral("error-banner"));
}

TEST_F(Screenshots, SwitchRefusedAndAKeyHidden)
{
    addConfig(QStringLiteral("home"));
    addConfig(QStringLiteral("office-vpn"));
    helper.fail(QStringLiteral("up"), QStringLiteral("office-vpn"),
                "[#] wg setconf office-vpn /dev/fd/63\n"
                "Line unrecognized: `PresharedKy=kyKWPJQV7V+6hJsvivyv+4ithpFbc5DJ2kfCIACszVo='\n"
                "Configuration parsing error");
    start();
    // Writable by others once the start-up has made it private: the helper refuses it.
    ASSERT_EQ(::chmod(QFile::encodeName(configPath(QStringLiteral("home"))).constData(), 0666), 0);
    openPanel();
    QTest::mouseClick(rowWidget(QStringLiteral("home"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu().errorBanner()->isVisible(); }));
    EXPECT_EQ(menu().errorBanner()->message(),
              QStringLiteral(
                  "„home“ ließ sich nicht einschalten.\nDie Konfiguration ist auch für andere Benutzer beschreibbar."));
    shoot(QStringLiteral("switch-refused"));

    // The first message is cleared and its banner waited out, so the second banner shown is the
    // new failure's.
    manager->setErrorMessage(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !menu().errorBanner()->isVisible(); }));
    QTest::mouseClick(rowWidget(QStringLiteral("office-vpn"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu().errorBanner()->isVisible(); }));
    // The banner keeps the unrecognised line but shows its content only as a placeholder.
    EXPECT_EQ(menu().errorBanner()->message(), QStringLiteral("„office-vpn“ ließ sich nicht einschalten.\n"
                                                              "Line unrecognized: `(Zeile ausgeblendet)'\n"
                                                              "Configuration parsing error"));
    shoot(QStringLiteral("key-hidden"));
}

TEST_F(Screenshots, AStateFileThatCannotBeReadSaysSoOnce)
{
    addConfig(QStringLiteral("home"));
    QDir().mkpath(QFileInfo(stateFile()).absolutePath());
    QFile state(stateFile());
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    // Deliberately truncated JSON, so reading the state file fails when the manager starts.
    state.write("{\"activeTunnels\":[\"home\"],\"startAt");
    state.close();
    start();
    openPanel();
    ASSERT_TRUE(waitUntil([&] { return menu().errorBanner()->isVisible(); }));
    EXPECT_TRUE(menu().errorBanner()->message().startsWith(QStringLiteral("„state.json“ ließ sich nicht lesen")));
    shoot(QStringLiteral("state-unreadable"));
}

// A tunnel that takes every route, on a machine without iptables: wg-quick's
// whole transcript goes to the log, the banner says what is missing.
TEST_F(Screenshots, FullRouteWithoutAFirewallTool)
{
    addConfig(QStringLiteral("lenatun"));
    // The transcript ends with ip6tables-restore not found after a default route was added; the
    // banner is expected to explain that instead of repeating the transcript.
    helper.fail(QStringLiteral("up"), QStringLiteral("lenatun"),
                "[#] ip link add lenatun type wireguard\n"
                "Error: Unknown device type.\n"
                "[!] Missing WireGuard kernel module. Falling back to slow userspace implementation.\n"
                "[#] wireguard-go lenatun\n"
                "\u250c\u2500\u2500\u2500\u2500\u2510\n"
                "\u2502   Running wireguard-go is not required because this  \u2502\n"
                "\u2514\u2500\u2500\u2500\u2500\u2518\n"
                "[#] wg setconf lenatun /dev/fd/63\n"
                "[#] ip -6 route add ::/0 dev lenatun table 51820\n"
                "[#] ip6tables-restore -n\n"
                "/usr/bin/wg-quick: line 295: ip6tables-restore: command not found\n"
                "[#] ip link delete dev lenatun\n");
    start();
    openPanel();
    QTest::mouseClick(rowWidget(QStringLiteral("lenatun"))->toggleSwitch(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu().errorBanner()->isVisible(); }));
    const QString message = menu().errorBanner()->message();
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("„lenatun“ ließ sich nicht einschalten.\nDer Tunnel leitet allen Verkehr um")))
        << message.toStdString();
    // Neither wg-quick's step markers nor the box-drawing frame may reach the banner.
    EXPECT_FALSE(message.contains(QStringLiteral("[#]")));
    EXPECT_FALSE(message.contains(QChar(0x2502)));
    shoot(QStringLiteral("full-route-banner"));
}

// The two failures that a provider's configuration meets most, as Debian 12's
// wg-quick answers them after its fallback to wireguard-go: no resolvconf for
// the DNS line, and a network that another tunnel routes already.
TEST_F(Screenshots, DnsWithoutResolvconfAndANetworkTaken)
{
    // `%1` is filled with each case's tunnel name through `QString::arg`, giving both cases the
    // same kernel-module fallback opening.
    const char* const fallback =
        "[#] ip link add %1 type wireguard\n"
        "Error: Unknown device type.\n"
        "[!] Missing WireGuard kernel module. Falling back to slow userspace implementation.\n"
        "[#] wireguard-go %1\n"
        "\u250c\u2500\u2500\u2500\u2500\u2510\n"
        "\u2502   Running wireguard-go is not required because this  \u2502\n"
        "\u2514\u2500\u2500\u2500\u2500\u2518\n"
        "[#] wg setconf %1 /dev/fd/63\n";
    // Each case: the tunnel name, the steps wg-quick runs after the fallback, the shot's name and
    // the start the banner message must have.
    const struct {
        const char* tunnel;
        const char* steps;
        const char* shot;
        QString expectedStart;
    } cases[] = {
        {"provider",
         "[#] ip -4 address add 10.66.0.2/32 dev provider\n[#] ip link set mtu 1420 up dev provider\n"
         "[#] resolvconf -a provider -m 0 -x\n/usr/bin/wg-quick: line 32: resolvconf: command not found\n"
         "[#] ip link delete dev provider\n",
         "dns-without-resolvconf-banner",
         QStringLiteral("„provider“ ließ sich nicht einschalten.\nDer Tunnel hat einen DNS-Eintrag")},
        {"zweiter",
         "[#] ip -4 address add 10.97.2.2/24 dev zweiter\n[#] ip link set mtu 65456 up dev zweiter\n"
         "[#] ip -4 route add 10.98.0.0/24 dev zweiter\nRTNETLINK answers: File exists\n"
         "[#] ip link delete dev zweiter\n",
         "network-taken-banner",
         QStringLiteral("„zweiter“ ließ sich nicht einschalten.\nDas Netz „10.98.0.0/24“ aus „Erlaubte Netze“")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tunnel);
        const QString tunnel = QString::fromLatin1(c.tunnel);
        addConfig(tunnel);
        // The helper's output for the failed up call is the fallback opening followed by this
        // case's own steps.
        helper.fail(QStringLiteral("up"), tunnel,
                    (QString::fromUtf8(fallback).arg(tunnel) + QString::fromUtf8(c.steps)).toUtf8());
        start();
        openPanel();
        QTest::mouseClick(rowWidget(tunnel)->toggleSwitch(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return menu().errorBanner()->isVisible(); }));
        const QString message = menu().errorBanner()->message();
        EXPECT_TRUE(message.startsWith(c.expectedStart)) << message.toStdString();
        // Both the fallback's error and its warning are expected to be left out of the banner.
        EXPECT_FALSE(message.contains(QStringLiteral("Unknown device type"))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("kernel module"))) << message.toStdString();
        shoot(QString::fromLatin1(c.shot));
        // This case's panel is dropped before the next case adds its config and starts the manager
        // again.
        panel.reset();
    }
}

TEST_F(Screenshots, ImportRefusals)
{
    ImportSources sources;
    start();
    // The file chooser is replaced, so pressing import hands the manager the prepared paths
    // without a dialog.
    manager->setConfigFileChooser([&sources] { return sources.paths; });
    openPanel();
    QTest::mouseClick(menu().footer()->importButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return menu().errorBanner()->isVisible() && !menu().tunnelList()->tunnelRows().isEmpty(); }));
    // The good file is a row; each of the others has its line.
    EXPECT_EQ(menu().tunnelList()->tunnelRows().size(), 1);
    // One path is the good file and becomes the row; each other path gets one line with no
    // heading, so five paths give four lines joined by three newlines.
    EXPECT_EQ(menu().errorBanner()->message().count(QLatin1Char('\n')), sources.paths.size() - 2);
    shoot(QStringLiteral("import-refused"));
}
