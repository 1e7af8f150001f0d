#include "Appearance.h"
#include "BusyIndicator.h"
#include "ContentView.h"
#include "TunnelList.h"
#include "ErrorBanner.h"
#include "ForeignTunnelRow.h"
#include "LayoutCheck.h"
#include "LayoutHold.h"
#include "MenuPanel.h"
#include "PanelFixture.h"
#include "PlainButton.h"
#include "ReadabilityCheck.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"
#include "TunnelManagerTestAccess.h"
#include "TunnelRow.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <limits>

// The panel under the pointer and the keyboard: clicks land where they were
// aimed, Tab goes where the eye goes, and the keyboard keeps its place.
class PanelUnderHand : public PanelFixture {
protected:
    // As the tray shows it, at an icon at the bottom of the screen: the panel
    // stands above the icon, so whatever changes its height moves its top
    // and every row with it.
    ContentView& openAtTheBottom()
    {
        panel = std::make_unique<MenuPanel>(manager.get(), MenuPanel::Mode::popup);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        panel->popUp(QRect(screen.center().x(), screen.bottom() - 24, 24, 24));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        view = panel->contentView();
        return *view;
    }

    // As a window, with the keyboard's focus.
    ContentView& openAsWindow()
    {
        open();
        panel->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        return *view;
    }

    bool isSettled(const QString& id, bool active) const
    {
        const Tunnel* t = row(id);
        return t && t->isActive == active && !t->isToggling;
    }

    static QPoint centreOnScreen(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

    // The pointer, as the window system moves and clicks it.
    void moveTo(const QPoint& global)
    {
        QWindow* window = panel->windowHandle();
        QTest::mouseMove(window, window->mapFromGlobal(global));
    }
    void clickAt(const QPoint& global)
    {
        QWindow* window = panel->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, {}, window->mapFromGlobal(global));
    }
};

// The user switches the first tunnel on and clicks where the second row's
// switch was a moment ago, the pointer on its way there meanwhile: the
// banner that the switch clears and the first row's new lines would move the
// rows (the whole panel grows upwards from its icon), but they wait until
// the pointer rests, so the click switches the second tunnel and no other.
TEST_F(PanelUnderHand, ASecondClickLandsOnTheRowItWasAimedAt)
{
    const QStringList ids{QStringLiteral("buero"), QStringLiteral("labor"), QStringLiteral("zuhause")};
    for (int i = 0; i < ids.size(); ++i) {
        addConfig(ids[i], QStringLiteral("10.8.%1.2/32").arg(i));
        helper.setStatistics(ids[i], now - 5, 1536, 1012);
    }
    start();
    manager->setErrorMessage(QStringLiteral("„alt.conf“ ist keine WireGuard-Konfiguration."));
    openAtTheBottom();
    ASSERT_TRUE(view->errorBanner()->isVisible());
    const QPoint firstSwitch = centreOnScreen(rowWidget(ids[0])->toggleSwitch());
    const QPoint secondSwitch = centreOnScreen(rowWidget(ids[1])->toggleSwitch());

    QElapsedTimer sinceClick;
    clickAt(firstSwitch);
    sinceClick.start();
    // On the way down to the second row while the first comes up.
    QPoint hand = firstSwitch;
    QElapsedTimer step;
    step.start();
    ASSERT_TRUE(waitUntil([&] {
        if (step.elapsed() >= 40 && hand.y() < secondSwitch.y()) {
            hand.ry() += 2;
            moveTo(hand);
            step.restart();
        }
        return isSettled(ids[0], true) && hand.y() >= secondSwitch.y() && sinceClick.elapsed() >= 300;
    }));
    EXPECT_FALSE(manager->errorMessage().has_value()) << "the switch has cleared the message";
    panel->grab().save(testOutputPath(QStringLiteral("second-click.png")));
    EXPECT_EQ(centreOnScreen(rowWidget(ids[1])->toggleSwitch()), secondSwitch);
    clickAt(secondSwitch);
    ASSERT_TRUE(waitUntil([&] { return isSettled(ids[1], true); }));
    settle(100);
    EXPECT_TRUE(isSettled(ids[0], true));
    EXPECT_TRUE(isSettled(ids[2], false));
    EXPECT_EQ(helper.count(QStringLiteral("start up ") + ids[2]), 0);
    EXPECT_EQ(helper.count(QStringLiteral("start down ") + ids[0]), 0);

    // The pointer rests: now the rows show their lines and the banner's
    // room goes.
    ASSERT_TRUE(waitUntil([&] { return rowWidget(ids[0])->addressButton()->isVisible(); },
                          view->layoutHold()->restMs() + 2000));
    EXPECT_TRUE(rowWidget(ids[1])->statusLabel()->isVisible());
    EXPECT_TRUE(view->errorBanner()->isHidden());
    EXPECT_FALSE(view->errorBanner()->sizePolicy().retainSizeWhenHidden());
    // At once in their new places, nothing squeezed into the old room.
    EXPECT_TRUE(layoutProblems(panel.get()).isEmpty()) << layoutReport(panel.get()).toStdString();
    EXPECT_GT(rowWidget(ids[0])->height(), rowWidget(ids[2])->height());
    panel->grab().save(testOutputPath(QStringLiteral("after-the-rest.png")));
}

// A pointer that leaves the panel lets what waited take its place at once:
// the banner it dismissed, the row it switched off.
TEST_F(PanelUnderHand, WhatWaitsComesAsThePointerLeaves)
{
    addConfig(QStringLiteral("buero"));
    addConfig(QStringLiteral("labor"));
    start();
    bringUp(QStringLiteral("buero"));
    manager->setErrorMessage(QStringLiteral("wg-quick: Zeile 3 ist unvollständig"));
    openAtTheBottom();
    TunnelRow* buero = rowWidget(QStringLiteral("buero"));
    ASSERT_TRUE(buero && buero->statusLabel()->isVisible());
    const QRect panelBefore = panel->geometry();
    const int rowHeight = buero->height();

    clickAt(centreOnScreen(view->errorBanner()->dismissButton()));
    clickAt(centreOnScreen(buero->toggleSwitch()));
    ASSERT_TRUE(waitUntil([&] { return isSettled(QStringLiteral("buero"), false); }));
    settle(50);
    // Meanwhile: blank where the banner and the lines were, nothing moved.
    EXPECT_FALSE(manager->errorMessage().has_value());
    EXPECT_TRUE(view->errorBanner()->isHidden());
    EXPECT_FALSE(buero->statusLabel()->isVisible());
    EXPECT_EQ(buero->height(), rowHeight);
    EXPECT_EQ(panel->geometry(), panelBefore);

    // Out of the panel (onto the tray beneath it).
    moveTo(panelBefore.bottomLeft() + QPoint(10, 12));
    settle(20);
    EXPECT_TRUE(layoutProblems(panel.get()).isEmpty()) << layoutReport(panel.get()).toStdString();
    EXPECT_LT(buero->height(), rowHeight);
    EXPECT_LT(panel->height(), panelBefore.height());
    EXPECT_EQ(panel->geometry().bottom(), panelBefore.bottom()) << "still at its icon";
}

// Twenty polls whose counts grow through every unit up to the largest: every
// row, its switch and its lines stay exactly where they were.
TEST_F(PanelUnderHand, CountsThroughEveryUnitLeaveEveryRowWhereItIs)
{
    const QStringList ids{QStringLiteral("buero"), QStringLiteral("labor"), QStringLiteral("zuhause")};
    for (const QString& id : ids) {
        addConfig(id);
        helper.setStatistics(id, now - 5, 0, 0);
    }
    start();
    for (const QString& id : ids)
        bringUp(id);
    openAsWindow();
    const auto place = [&](const QWidget* w) {
        const QPoint at = w->mapTo(panel.get(), QPoint(0, 0));
        return QStringLiteral("%1 %2,%3 %4x%5")
            .arg(w->objectName())
            .arg(at.x())
            .arg(at.y())
            .arg(w->width())
            .arg(w->height())
            .toStdString();
    };
    const auto geometries = [&] {
        std::vector<std::string> all{place(panel.get())};
        for (const QString& id : ids) {
            TunnelRow* r = rowWidget(id);
            for (const QWidget* w : std::initializer_list<const QWidget*>{r, r->toggleSwitch(), r->addressButton(),
                                                                          r->statusLabel(), r->nameLabel()})
                all.push_back(id.toStdString() + " " + place(w));
        }
        return all;
    };
    settle(50);
    const std::vector<std::string> before = geometries();

    constexpr int polls = 20;
    for (int poll = 1; poll <= polls; ++poll) {
        SCOPED_TRACE(poll);
        // 2^(63·poll/20): bytes, then KB, MB, GB, TB, the last the largest.
        const double exponent = 63.0 * poll / polls;
        const qint64 big = poll == polls ? std::numeric_limits<qint64>::max() : qint64(std::pow(2.0, exponent));
        const qint64 small = qint64(std::pow(2.0, exponent * 0.6));
        helper.setStatistics(ids[0], now - 5, big, small);
        helper.setStatistics(ids[1], now - 5, small, big);
        helper.setStatistics(ids[2], now - 5, big, big);
        QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*manager));
        settle(20);
        ASSERT_EQ(rowWidget(ids[2])->tunnel().rxBytes, big) << "the poll reached the row";
        ASSERT_EQ(geometries(), before) << rowWidget(ids[2])->statusLabel()->text().toStdString();
    }
    EXPECT_TRUE(rowWidget(ids[2])->statusLabel()->text().contains(QStringLiteral("8388608.0\u00A0TB empfangen")));
    panel->grab().save(testOutputPath(QStringLiteral("largest-counts.png")));
}

namespace {

// A Tab stop as the table names it: its object name, with the row's tunnel.
std::string stopName(const QWidget* w)
{
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (const auto* row = qobject_cast<const TunnelRow*>(p))
            return w->objectName().toStdString() + " " + row->tunnel().id.toStdString();
        if (const auto* row = qobject_cast<const ForeignTunnelRow*>(p))
            return "remove " + row->tunnel().id.toStdString();
    }
    return w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
}

// The colour most of the given pixels have.
QRgb most(const QHash<QRgb, int>& counts)
{
    return std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

}  // namespace

// Tab goes through the panel as it stands: the header, each row's controls
// left to right, the banner, the toolbar, the bottom bar (the rows were made
// after the footer, and a row made later still, by a refresh, goes in its
// place). Every stop shows that it has the keyboard; the switch's ring holds
// 3:1 against the panel, in light and dark.
TEST_F(PanelUnderHand, TabGoesThroughThePanelAsItStands)
{
    addConfig(QStringLiteral("buero"), QStringLiteral("10.8.0.2/32"));
    addConfig(QStringLiteral("zuhause"));
    start();
    helper.setStatistics(QStringLiteral("buero"), now - 5, 7065, 1012);
    bringUp(QStringLiteral("buero"));
    openAsWindow();
    // Rows that come after the panel was built.
    addConfig(QStringLiteral("labor"));
    helper.addLiveTunnel(QStringLiteral("fremd"));
    manager->refresh();
    ASSERT_TRUE(waitUntil([&] {
        return rowWidget(QStringLiteral("labor")) && view->tunnelList()->foreignRows().size() == 1
               && row(QStringLiteral("buero"))->isActive;
    }));
    manager->setErrorMessage(QStringLiteral("wg-quick: Zeile 3 ist unvollständig"));
    settle(30);

    const std::vector<std::string> expected{
        "address buero", "switch buero", "switch labor", "switch zuhause", "remove fremd", "dismiss", "import",
        "delete",        "refresh",      "startAtLogin", "setupAssistant", "updates",      "support", "quit"};
    // From the panel itself, as the keyboard starts when it opens.
    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(first);
    std::vector<QWidget*> stops{first};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        stops.push_back(now);
    }
    std::vector<std::string> names;
    for (const QWidget* w : stops)
        names.push_back(stopName(w));
    EXPECT_EQ(names, expected);

    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        settle(30);
        for (size_t i = 0; i < stops.size(); ++i) {
            QWidget* stop = stops[i];
            SCOPED_TRACE(names[i]);
            stops[(i + 1) % stops.size()]->setFocus(Qt::TabFocusReason);
            settle(10);
            const QImage before = stop->grab().toImage();
            stop->setFocus(Qt::TabFocusReason);
            settle(10);
            const QImage after = stop->grab().toImage();
            panel->grab().save(
                testOutputPath(QStringLiteral("tab-%1-%2-%3.png")
                                   .arg(i, 2, 10, QLatin1Char('0'))
                                   .arg(QString::fromStdString(names[i]).replace(QLatin1Char(' '), QLatin1Char('-')),
                                        dark ? "dark" : "light")));
            ASSERT_EQ(before.size(), after.size());
            QHash<QRgb, int> ring, under;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (before.pixel(x, y) != after.pixel(x, y)) {
                        ++ring[after.pixel(x, y)];
                        ++under[before.pixel(x, y)];
                    }
            ASSERT_FALSE(ring.isEmpty()) << "the focus does not show";
            if (qobject_cast<ToggleSwitch*>(stop)) {
                EXPECT_GE(contrastRatio(QColor(most(ring)), QColor(most(under))), 3.0)
                    << QColor(most(ring)).name().toStdString() << " on " << QColor(most(under)).name().toStdString();
            }
        }
    }
    QApplication::setPalette(lightPalette());
}

// Space on a switch, twice, with a poll, a reload, a banner and a new row
// between: the keyboard stays on that tunnel's switch (on its row while the
// spinner stands in, where a second Space does nothing), and the tunnel ends
// as it began.
TEST_F(PanelUnderHand, SpaceTwiceOnASwitchReturnsTheTunnelToItsFirstState)
{
    addConfig(QStringLiteral("buero"));
    addConfig(QStringLiteral("zuhause"));
    start();
    openAsWindow();
    TunnelRow* zuhause = rowWidget(QStringLiteral("zuhause"));
    ASSERT_TRUE(zuhause);
    zuhause->toggleSwitch()->setFocus(Qt::TabFocusReason);
    const auto onItsSwitch = [&] {
        TunnelRow* r = rowWidget(QStringLiteral("zuhause"));
        return r && QApplication::focusWidget() == r->toggleSwitch() && r->toggleSwitch()->showsFocusRing();
    };
    ASSERT_TRUE(onItsSwitch());

    helper.hold(QStringLiteral("up"), QStringLiteral("zuhause"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return zuhause->spinner()->isVisible(); }));
    EXPECT_EQ(QApplication::focusWidget(), zuhause) << "kept on the row, not handed on to the footer";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    helper.release(QStringLiteral("up"), QStringLiteral("zuhause"));
    ASSERT_TRUE(waitUntil([&] { return isSettled(QStringLiteral("zuhause"), true); }));
    settle(50);
    EXPECT_EQ(helper.count(QStringLiteral("start up zuhause")), 1) << "Space while it switched did nothing";
    EXPECT_TRUE(onItsSwitch());

    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(*manager));
    manager->setErrorMessage(QStringLiteral("Zeile 3 ist unvollständig"));
    settle(20);
    manager->setErrorMessage(std::nullopt);
    addConfig(QStringLiteral("aaa-neu"));
    manager->refresh();  // a reload: the spinner stands in for the rows for a moment
    ASSERT_TRUE(waitUntil([&] {
        return rowWidget(QStringLiteral("aaa-neu")) && rowWidget(QStringLiteral("zuhause"))->tunnel().isActive;
    }));
    settle(50);
    EXPECT_TRUE(onItsSwitch()) << stopName(QApplication::focusWidget());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return isSettled(QStringLiteral("zuhause"), false); }));
    settle(50);
    EXPECT_EQ(helper.count(QStringLiteral("start down zuhause")), 1);
    EXPECT_FALSE(row(QStringLiteral("zuhause"))->isActive);
    EXPECT_FALSE(row(QStringLiteral("buero"))->isActive);
    EXPECT_TRUE(onItsSwitch());
}

// The address is a Tab stop that copies on Enter and on Space, as its click
// does.
TEST_F(PanelUnderHand, AddressCopiesOnEnterAndSpace)
{
    addConfig(QStringLiteral("buero"), QStringLiteral("10.8.0.2/32"));
    start();
    bringUp(QStringLiteral("buero"));
    openAsWindow();
    PlainButton* address = rowWidget(QStringLiteral("buero"))->addressButton();
    ASSERT_TRUE(address->isVisible());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QApplication::clipboard()->setText(QStringLiteral("vorher"));
        address->setFocus(Qt::TabFocusReason);
        QTest::keyClick(address, key);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("10.8.0.2"));
    }
}

// Each button that shows only a symbol says what it does when the pointer
// rests on it.
TEST_F(PanelUnderHand, SymbolOnlyButtonsHaveTooltips)
{
    addConfig(QStringLiteral("buero"));
    start();
    helper.addLiveTunnel(QStringLiteral("fremd"));
    manager->refresh();
    openAsWindow();
    ASSERT_TRUE(waitUntil([&] { return view->tunnelList()->foreignRows().size() == 1; }));
    manager->setErrorMessage(QStringLiteral("Zeile 3 ist unvollständig"));
    settle(20);
    const QMap<QString, QString> expected{{QStringLiteral("refresh"), QStringLiteral("Aktualisieren")},
                                          {QStringLiteral("dismiss"), QStringLiteral("Meldung schließen")},
                                          {QStringLiteral("remove"), QStringLiteral("Tunnel entfernen")}};
    QMap<QString, QString> found;
    for (const PlainButton* button : view->findChildren<PlainButton*>()) {
        if (button->isVisible() && button->text().isEmpty() && !button->symbolName().isEmpty())
            found.insert(button->objectName(), button->toolTip());
    }
    EXPECT_EQ(found, expected);
}
