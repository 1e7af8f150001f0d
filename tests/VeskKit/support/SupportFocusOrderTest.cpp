#include "SupportViewKit.h"

#include "../BrandPalettes.h"
#include "ActionButton.h"
#include "Chip.h"
#include "FocusCheck.h"
#include "ReadabilityCheck.h"
#include "SegmentButton.h"
#include "SelectableText.h"
#include "support/EmailLine.h"
#include "support/MessageBubble.h"
#include "support/NewRequestForm.h"
#include "support/SupportView.h"
#include "support/TicketConversation.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QTest>

using nlohmann::json;

namespace {

// A Tab stop as the table names it: its object name, else what it shows.
std::string stopName(const QWidget* w)
{
    if (const auto* chip = qobject_cast<const Chip*>(w->parentWidget()))
        return "remove " + chip->name().toStdString();
    if (const auto* segment = qobject_cast<const SegmentButton*>(w))
        return "kind " + segment->title().toStdString();
    if (const auto* link = qobject_cast<const ActionButton*>(w); link && link->objectName().isEmpty())
        return "link " + link->text().toStdString();
    if (qobject_cast<const QPlainTextEdit*>(w) && w->parentWidget())
        return w->parentWidget()->objectName().toStdString();
    return w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
}

// Tab from the window's first stop once round: the stops in the order met.
std::vector<std::string> tabRound(QWidget& window, QWidget* first)
{
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus(Qt::TabFocusReason);
    std::vector<std::string> stops{stopName(first)};
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        stops.push_back(stopName(now));
    }
    return stops;
}

}  // namespace

class SupportFocusOrder : public SupportViewTest {
protected:
    SupportFocusOrder() { language.set("de"); }
};

// The form: from top to bottom as it stands on screen, the kind picker third
// (its segments are made after the rest; one stop, the chosen kind, as for
// any group of exclusive buttons), the chips after the paste button, the
// scroll area no stop of its own.
TEST_F(SupportFocusOrder, FormTabsFromTopToBottom)
{
    manager->setDraftKind(SupportKind::idea());
    manager->setDraftMessage(QStringLiteral("Hallo"));
    SupportView view(manager.get());
    view.resize(820, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Files attached after the form was made, as the user does.
    manager->setDraftAttachments(
        {upload(QStringLiteral("a.png"), 10, QStringLiteral("image/png")), upload(QStringLiteral("b.txt"), 10)});
    settle(30);
    const std::vector<std::string> expected{"newRequest",   "refresh",    "kind Verbesserungswunsch", "subject",
                                            "message",      "attachFile", "pasteAttachment",          "remove a.png",
                                            "remove b.txt", "email",      "includeDiagnostics",       "showDiagnostics",
                                            "send"};
    EXPECT_EQ(tabRound(view, view.findChild<QWidget*>(QStringLiteral("newRequest"))), expected);
}

// The conversation: header, the bubbles' links, the reply, its files, the
// address link, Reply. Message texts are no stops, however many.
TEST_F(SupportFocusOrder, ConversationTabsFromTopToBottomWithoutTheMessageTexts)
{
    const json files =
        json::array({{{"id", "f1"}, {"fileName", "bild.png"}, {"contentType", "image/png"}, {"size", 1200}}});
    json messages = json::array();
    for (int i = 0; i < 100; ++i)
        messages.push_back(DeskServer::message("m" + std::to_string(i), i % 2 == 1, "Nachricht " + std::to_string(i),
                                               "2025-03-04T09:30:00Z", i == 98 ? files : json::array()));
    const std::string id = remember(desk.addTicket("Hundert Nachrichten", "answered", messages));
    refresh();
    manager->setSelection(QString::fromStdString(id));
    SupportView view(manager.get());
    view.resize(820, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TicketConversation* conversation = view.conversation();
    ASSERT_NE(conversation, nullptr);
    ASSERT_EQ(conversation->bubbles().size(), 100);
    conversation->setAttachments({upload(QStringLiteral("antwort.txt"), 10)});
    settle(30);
    const std::vector<std::string> expected{"newRequest",         "refresh",   "tickets",    "done",
                                            "link bild.png",      "replyBox",  "attachFile", "pasteAttachment",
                                            "remove antwort.txt", "emailLink", "reply"};
    EXPECT_EQ(tabRound(view, view.findChild<QWidget*>(QStringLiteral("newRequest"))), expected);

    // The texts are still selectable with the mouse.
    SelectableText* text = conversation->bubbles()[99]->textView();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->focusPolicy(), Qt::ClickFocus);
    conversation->messageList()->ensureWidgetVisible(text);
    settle(30);
    QWidget* port = text->viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, port->height() / 2));
    QTest::mouseMove(port, QPoint(port->width() - 2, port->height() / 2));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 2, port->height() / 2));
    EXPECT_TRUE(text->textCursor().hasSelection());
}

// A focus ring that holds 3:1 against what it lies on, on the link and the
// prominent buttons and the check box, in light and dark.
TEST_F(SupportFocusOrder, FocusRingsStandOut)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette palette = dark ? darkPalette() : lightPalette();
        const QPalette old = QApplication::palette();
        QApplication::setPalette(palette);
        manager->setDraftMessage(QStringLiteral("Hallo"));
        SupportView view(manager.get());
        view.resize(820, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        NewRequestForm* form = view.form();
        ASSERT_NE(form, nullptr);
        const QList<QWidget*> controls{form->diagnosticsButton(), form->sendButton(), form->diagnosticsBox()};
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->objectName().toStdString());
            form->subjectField()->setFocus();
            settle(10);
            const QImage before = control->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            settle(10);
            const QImage after = control->grab().toImage();
            after.save(testOutputPath(
                QStringLiteral("focus-ring-%1-%2.png").arg(control->objectName(), dark ? "dark" : "light")));
            ASSERT_EQ(before.size(), after.size());
            // The ring: the colour most of the changed pixels took, against
            // the colour most of them had.
            QHash<QRgb, int> ring, under;
            for (int y = 0; y < after.height(); ++y)
                for (int x = 0; x < after.width(); ++x)
                    if (before.pixel(x, y) != after.pixel(x, y)) {
                        ++ring[after.pixel(x, y)];
                        ++under[before.pixel(x, y)];
                    }
            ASSERT_FALSE(ring.isEmpty()) << "no ring drawn";
            const auto most = [](const QHash<QRgb, int>& counts) {
                return std::max_element(counts.keyValueBegin(), counts.keyValueEnd(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; })
                    ->first;
            };
            EXPECT_GE(contrastRatio(QColor(most(ring)), QColor(most(under))), 3.0)
                << QColor(most(ring)).name().toStdString() << " on " << QColor(most(under)).name().toStdString();
        }
        QApplication::setPalette(old);
    }
}

// The form with the keyboard only: each of its stops shows that it has the
// focus, the message box and the diagnostics box like the other fields, in
// light and dark.
TEST_F(SupportFocusOrder, EveryStopOfTheFormShowsItsFocus)
{
    manager->setDraftMessage(QStringLiteral("Hallo"));
    manager->setDraftAttachments({upload(QStringLiteral("a.png"), 10, QStringLiteral("image/png"))});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const QPalette old = QApplication::palette();
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        SupportView view(manager.get());
        view.resize(820, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        settle(30);
        const FocusCheck::TabTable table =
            FocusCheck::tabTable(view.findChild<QWidget*>(QStringLiteral("newRequest")),
                                 testOutputPath(QStringLiteral("composer-tab-%1").arg(dark ? "dark" : "light")));
        const std::vector<std::string> expected{"newRequest",      "refresh",
                                                "SegmentButton",   "subject",
                                                "message",         "attachFile",
                                                "pasteAttachment", "PlainButton Entfernen",
                                                "email",           "includeDiagnostics",
                                                "showDiagnostics", "send"};
        EXPECT_EQ(table.stops, expected);
        EXPECT_EQ(table.unseen, std::vector<std::string>{});
        QApplication::setPalette(old);
    }
}
