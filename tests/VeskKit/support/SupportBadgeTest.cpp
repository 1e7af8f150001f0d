/*
 * Checks that SupportBadge and SupportButton follow the manager's unread count, open the support
 * window and draw a keyboard focus ring. Each test seeds tickets on the fixture's desk server,
 * refreshes the manager, then checks the widgets as a host shows them: visibility, titles,
 * symbols, colours, the fill animation and rendered pixels.
 */
#include "SupportViewKit.h"

#include "support/SupportBadge.h"
#include "support/SupportButton.h"
#include "support/SupportView.h"
#include "support/SupportWindow.h"

#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>

using nlohmann::json;

// Badge and button as the unread count moves between none, one and two.
TEST_F(SupportViewTest, BadgeAndButtonFollowTheUnreadCount)
{
    // With only a message flagged false, the manager counts nothing unread, so both widgets start
    // in their idle state.
    const std::string id =
        remember(desk.addTicket("Frage", "open", json::array({DeskServer::message("m1", false, "x")})));
    refresh();
    // Shown as a host shows them: with their parent.
    QWidget host;
    // Made with new and given host as parent, so host owns and deletes them when the test ends.
    auto& badge = *new SupportBadge(manager.get(), &host);
    auto& button = *new SupportButton(manager.get(), &host);
    button.move(0, 40);
    // Records each hasContentChanged. After this there is one emission with true for the first
    // reply and one for markSeen; the second reply changes only the title, so it adds none.
    QSignalSpy content(&badge, &SupportBadge::hasContentChanged);
    host.show();
    EXPECT_FALSE(badge.isVisible());
    EXPECT_FALSE(badge.hasContent());
    EXPECT_FALSE(button.showsUnread());
    EXPECT_EQ(button.title(), QStringLiteral("Support"));
    EXPECT_EQ(button.symbolName(), QStringLiteral("questionmark.bubble"));
    EXPECT_TRUE(button.toolTip().contains(QStringLiteral("An idea, some feedback or a bug?")));
    const QColor idleFill = button.fillColor();

    desk.answer(id, "Antwort");
    // Waits for the forced refresh to finish, so the new reply is counted before the checks.
    QCoro::waitFor(manager->refresh(true));
    EXPECT_TRUE(badge.isVisible());
    EXPECT_EQ(badge.title(), QStringLiteral("1 new reply"));
    EXPECT_EQ(badge.toolTip(), QStringLiteral("Support"));
    EXPECT_EQ(badge.symbolName(), QStringLiteral("bubble.left.and.text.bubble.right.fill"));
    EXPECT_EQ(badge.foregroundColor(), manager->configuration().app.color().resolve(badge.palette()));
    ASSERT_EQ(content.size(), 1);
    EXPECT_TRUE(content[0][0].toBool());

    EXPECT_TRUE(button.showsUnread());
    EXPECT_EQ(button.title(), QStringLiteral("1 new reply"));
    EXPECT_EQ(button.symbolName(), QStringLiteral("bell.badge.fill"));
    EXPECT_EQ(button.font().weight(), QFont::DemiBold);
    // The change fades in over 0.2 s, easing out.
    EXPECT_EQ(button.animation().duration(), 200);
    EXPECT_EQ(button.animation().easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(button.animation().state(), QAbstractAnimation::Running);
    // The fill animation has only just started, so the colour has not moved yet.
    EXPECT_EQ(button.fillColor(), idleFill);  // not yet moved
    ASSERT_TRUE(waitUntil([&] { return button.animation().state() == QAbstractAnimation::Stopped; }, 1000));
    // Once the animation has stopped, the fill is the app colour, resolved against the button's
    // palette, at 15% alpha.
    EXPECT_EQ(button.fillColor(),
              PaletteStyle::withAlpha(manager->configuration().app.color().resolve(button.palette()), 0.15));

    desk.answer(id, "Noch eine");
    QCoro::waitFor(manager->refresh(true));
    EXPECT_EQ(badge.title(), QStringLiteral("2 new replies"));
    EXPECT_EQ(button.title(), QStringLiteral("2 new replies"));

    // Marking the ticket seen drops the count to zero, which hides the badge and clears the
    // button.
    manager->markSeen(*ticket(id));
    EXPECT_FALSE(badge.isVisible());
    EXPECT_FALSE(button.showsUnread());
    EXPECT_EQ(content.size(), 2);
}

// Either one brings the window up with no new request; a selection stays.
TEST_F(SupportViewTest, BadgeAndButtonOpenTheWindow)
{
    const std::string first =
        remember(desk.addTicket("Eins", "answered", json::array({DeskServer::message("a", true, "x")})));
    const std::string second = remember(desk.addTicket("Zwei", "open"));
    refresh();
    QWidget host;
    auto& badge = *new SupportBadge(manager.get(), &host);
    host.show();
    ASSERT_TRUE(badge.isVisible());
    // The answered ticket holds the one unread reply, so the badge's click selects that ticket.
    badge.click();
    ASSERT_NE(supportWindow(), nullptr);
    EXPECT_TRUE(supportWindow()->isVisible());
    EXPECT_EQ(manager->selection(), QString::fromStdString(first));

    supportWindow()->close();
    manager->setSelection(QString::fromStdString(second));
    SupportButton button(manager.get());
    // With a selection already set, the button keeps it and the draft kind stays idea.
    button.click();
    EXPECT_TRUE(supportWindow()->isVisible());
    EXPECT_EQ(manager->selection(), QString::fromStdString(second));
    EXPECT_EQ(manager->draftKind(), SupportKind::idea());
}

// The keyboard focus ring is drawn whole, inside the capsule: its line shows
// on the badge's second row of pixels, which a ring on the edge never reaches.
TEST_F(SupportViewTest, BadgeFocusRingLiesInsideTheCapsule)
{
    const std::string id = remember(
        desk.addTicket("Frage", "answered", nlohmann::json::array({DeskServer::message("a1", true, "Antwort")})));
    refresh();
    ASSERT_EQ(manager->unreadCount(), 1);
    QWidget sheet;
    auto* badge = new SupportBadge(manager.get(), &sheet);
    badge->move(10, 10);
    // Sized to its hint, so the render shows the capsule at its own size.
    badge->resize(badge->sizeHint());
    sheet.resize(200, 60);
    sheet.show();
    // The window must be active for setFocus to give the badge focus.
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    const auto shot = [badge] {
        QImage image(badge->size(), QImage::Format_ARGB32_Premultiplied);
        // A transparent start makes alpha alone show what the widget painted.
        image.fill(Qt::transparent);
        badge->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const QImage plain = shot();
    badge->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(badge->hasFocus());
    // Reached by the keyboard, as Tab does it.
    QFocusEvent tabbed(QEvent::FocusIn, Qt::TabFocusReason);
    // The explicit focus-in with the Tab reason makes the badge draw its ring, as keyboard focus
    // would.
    QApplication::sendEvent(badge, &tabbed);
    const QImage ringed = shot();
    const int x = badge->width() / 2;
    // The alpha on row 1 at the middle column, and on column 1 at the middle row, must rise by
    // more than 40. A ring drawn on the outer edge would not reach those pixels.
    EXPECT_GT(qAlpha(ringed.pixel(x, 1)) - qAlpha(plain.pixel(x, 1)), 40);
    EXPECT_GT(qAlpha(ringed.pixel(1, badge->height() / 2)) - qAlpha(plain.pixel(1, badge->height() / 2)), 40);
}
