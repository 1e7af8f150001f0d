/*
 * Tests the conversation pane of a single ticket and the e-mail line beneath it. They cover the
 * header, Done button and waiting note for each status, and message bubbles that show markup
 * literally. They also check the size and date formats, when Reply is enabled, what a send keeps
 * or clears, and answers that arrive through a refresh. Finally they cover adding, changing,
 * stopping and rejecting an address. Each test puts tickets on the local desk, remembers them,
 * refreshes the manager, and builds the widget from the manager's copy of the ticket.
 */
#include "SupportViewKit.h"

#include "ActionButton.h"
#include "AttachingTextEdit.h"
#include "ClampedLabel.h"
#include "IconLabel.h"
#include "SelectableText.h"
#include "TextBox.h"
#include "ToneLabel.h"
#include "support/AttachmentTray.h"
#include "DeskTexts.h"
#include "support/EmailLine.h"
#include "support/MessageBubble.h"
#include "support/TicketConversation.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using nlohmann::json;

namespace {

// A message from the user, with a short default text.
json userMessage(const std::string& id, const std::string& text = "Hallo")
{
    return DeskServer::message(id, false, text);
}

// Focuses the reply editor and inserts at its end, as typing would. Text added during a send
// therefore lands after what is already there.
void typeReply(TicketConversation& view, const QString& text)
{
    view.replyBox()->editor()->setFocus();
    view.replyBox()->editor()->moveCursor(QTextCursor::End);
    view.replyBox()->editor()->insertPlainText(text);
}

}  // namespace

// The header, the Done button and the waiting note follow the ticket.
TEST_F(SupportViewTest, ConversationShowsTheTicketsState)
{
    // Four cases: only the user has written, staff has answered, the ticket is closed, and a
    // ticket with no messages at all.
    const std::string waiting = remember(desk.addTicket("Nur ich", "open", json::array({userMessage("w1")})));
    const std::string answered = remember(desk.addTicket(
        "Mit Antwort", "answered", json::array({userMessage("a1"), DeskServer::message("a2", true, "Antwort")})));
    const std::string closed = remember(desk.addTicket("Zu", "closed", json::array({userMessage("c1")})));
    const std::string empty = remember(desk.addTicket("Leer", "open"));
    refresh();

    // done is whether the Done button shows, note is whether the waiting note shows, and status is
    // the word after the number. Only the closed ticket hides Done. The note shows wherever no
    // staff message exists, the empty ticket included.
    const struct {
        std::string id;
        bool done;
        bool note;
        QString status;
    } rows[] = {
        {waiting, true, true, QStringLiteral("Open")},
        {answered, true, false, QStringLiteral("Answered")},
        {closed, false, false, QStringLiteral("Done")},
        {empty, true, true, QStringLiteral("Open")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        TicketConversation view(manager.get(), *ticket(row.id));
        view.resize(580, 600);
        view.show();
        EXPECT_EQ(view.doneButton()->isVisible(), row.done);
        EXPECT_EQ(view.waitingNote()->isVisible(), row.note);
        EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("#%1 · ").arg(ticket(row.id)->number) + row.status);
        // One bubble per message, so the empty ticket shows none.
        EXPECT_EQ(view.bubbles().size(), ticket(row.id)->messages.size());
        // A freshly built pane has no attachment note.
        EXPECT_TRUE(view.tray()->noteText().isEmpty());
    }
}

TEST_F(SupportViewTest, BubblesShowMessagesAsText)
{
    // File names carry markup and an ampersand, and the third content type is in mixed case. The
    // checks below expect the third to get the paperclip symbol, not the photo one.
    const json files =
        json::array({{{"id", "f1"}, {"fileName", "<b>x</b>.jpg"}, {"contentType", "image/jpeg"}, {"size", 1234567}},
                     {{"id", "f2"}, {"fileName", "a&b.pdf"}, {"contentType", "application/pdf"}, {"size", 999}},
                     {{"id", "f3"}, {"fileName", "c.png"}, {"contentType", "Image/PNG"}, {"size", 12000}}});
    // The subject and the user's text contain HTML. The staff message has empty text and carries
    // the three files.
    const std::string id =
        remember(desk.addTicket("<img src=x>", "answered",
                                json::array({userMessage("m1", "<b>bold</b> <a href=\"http://x\">link</a>"),
                                             DeskServer::message("m2", true, "", "2025-03-04T09:30:00Z", files)})));
    refresh();
    TicketConversation view(manager.get(), *ticket(id));
    view.resize(600, 600);
    view.show();
    // The subject's tag is shown literally, on one line.
    EXPECT_EQ(view.subjectLabel()->displayedLines(), QStringList{"<img src=x>"});
    ASSERT_EQ(view.bubbles().size(), 2);
    MessageBubble* mine = view.bubbles()[0];
    ASSERT_NE(mine->textView(), nullptr);
    EXPECT_EQ(mine->textView()->toPlainText(), QStringLiteral("<b>bold</b> <a href=\"http://x\">link</a>"));
    // Links in the text cannot be followed with the mouse.
    EXPECT_FALSE(mine->textView()->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    EXPECT_TRUE(mine->header()->text().startsWith(QStringLiteral("You · ")));
    // The user's bubble stands at the right, the staff's at the left.
    EXPECT_GT(mine->panel()->geometry().left(), 50);
    MessageBubble* staff = view.bubbles()[1];
    EXPECT_EQ(staff->panel()->geometry().left(), 0);
    EXPECT_TRUE(staff->header()->text().startsWith(QStringLiteral("quenlaris · ")));
    EXPECT_EQ(staff->textView(), nullptr);  // an empty text: header and chips only
    ASSERT_EQ(staff->attachmentLinks().size(), 3);
    EXPECT_EQ(staff->attachmentLinks()[0]->symbol(), QStringLiteral("photo"));
    EXPECT_EQ(staff->attachmentLinks()[1]->symbol(), QStringLiteral("paperclip"));
    EXPECT_EQ(staff->attachmentLinks()[2]->symbol(), QStringLiteral("paperclip"));
    // The title is the file name as it stands, followed by the size text in parentheses.
    EXPECT_EQ(staff->attachmentLinks()[0]->displayedTitle(),
              QStringLiteral("<b>x</b>.jpg (") + MessageBubble::sizeText(1234567) + QLatin1Char(')'));
    // An "&" in a name is no shortcut, and is shown.
    EXPECT_TRUE(staff->attachmentLinks()[1]->shortcut().isEmpty());
    EXPECT_TRUE(staff->attachmentLinks()[1]->displayedTitle().startsWith(QStringLiteral("a&b.pdf (")));
    // In the tooltip the name's angle brackets are escaped, so the rich-text tooltip shows them
    // literally.
    EXPECT_TRUE(staff->attachmentLinks()[0]->toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;.jpg")));
}

TEST_F(SupportViewTest, SizesAndDatesAreWrittenTheDesktopsWay)
{
    // Sizes follow the system locale in SI units; for example, 1,500,000 bytes is written in MB.
    // Dates carry the short month name and end in minutes, with no seconds and no weekday.
    EXPECT_EQ(MessageBubble::sizeText(999), QLocale::system().formattedDataSize(999, 1, QLocale::DataSizeSIFormat));
    EXPECT_TRUE(MessageBubble::sizeText(1'500'000).contains(QStringLiteral("MB")));
    const QDateTime date = QDateTime::fromString(QStringLiteral("2025-03-04T10:11:12Z"), Qt::ISODate);
    const QString text = MessageBubble::dateText(date);
    EXPECT_TRUE(text.contains(QLocale::system().monthName(3, QLocale::ShortFormat))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(date.toLocalTime().time().toString(QStringLiteral("mm")))) << text.toStdString();
    EXPECT_FALSE(text.endsWith(date.toLocalTime().time().toString(QStringLiteral(":mm:ss")))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLocale::system().dayName(date.toLocalTime().date().dayOfWeek())));
}

TEST_F(SupportViewTest, ReplyButtonNeedsTextOrFiles)
{
    const std::string id = remember(desk.addTicket("Frage", "open", json::array({userMessage("m1")})));
    refresh();
    TicketConversation view(manager.get(), *ticket(id));
    // The placeholder shows while the editor is empty.
    EXPECT_TRUE(view.replyBox()->showsPlaceholder());
    EXPECT_EQ(view.replyBox()->placeholder(), QStringLiteral("Your reply"));
    EXPECT_FALSE(view.canSend());
    // Text made only of whitespace hides the placeholder but does not enable Reply.
    typeReply(view, QStringLiteral(" \n "));
    EXPECT_FALSE(view.replyButton()->isEnabled());
    EXPECT_FALSE(view.replyBox()->showsPlaceholder());
    // A single attachment with no text is enough to enable Reply.
    view.setAttachments({upload("a.txt", 2)});
    EXPECT_TRUE(view.replyButton()->isEnabled());
}

// A reply that goes out clears the editor and its files, unless more was
// typed or attached meanwhile; a failed one keeps everything.
TEST_F(SupportViewTest, ReplySuccessFailureAndTypingMeanwhile)
{
    const std::string id = remember(desk.addTicket("Frage", "open", json::array({userMessage("m1")})));
    refresh();
    TicketConversation view(manager.get(), *ticket(id));
    view.resize(600, 600);
    view.show();
    view.activateWindow();
    // The window must be active, so that the key clicks below reach the editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    // The desk answers with status 500. The failed send must keep the text and the file and show
    // the problem line.
    desk.failWith(500);
    typeReply(view, QStringLiteral("Noch da?"));
    const SupportUpload file = upload("a.txt", 2);
    view.setAttachments({file});
    view.replyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.sending() && manager->problem().has_value(); }));
    EXPECT_EQ(view.reply(), QStringLiteral("Noch da?"));
    EXPECT_EQ(view.attachments().size(), 1);
    EXPECT_TRUE(view.problemLine()->isVisible());
    EXPECT_TRUE(view.replyButton()->isEnabled());

    // Failures are turned off, and a 500 ms delay keeps the next send in progress long enough to
    // act during it.
    desk.failWith(0);
    desk.delay(std::chrono::milliseconds(500));
    // Ctrl+Return sends, just as the Reply button does.
    QTest::keyClick(view.replyBox()->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return view.sending(); }));
    EXPECT_FALSE(view.replyButton()->isEnabled());
    QTest::keyClick(view.replyBox()->editor(), Qt::Key_Return, Qt::ControlModifier);  // nothing while sending
    const SupportUpload later = upload("b.txt", 2);
    // A file attached while the send is running. It was not part of what went out, so it has to
    // remain afterwards.
    view.setAttachments(view.attachments() + QList<SupportUpload>{later});
    ASSERT_TRUE(waitUntil([&] { return !view.sending(); }));
    // Two posts in all: the failed one and this one. The Ctrl+Return pressed during sending added
    // no third.
    EXPECT_EQ(desk.count("/messages"), 2);
    // What went out is gone, the later file stays.
    EXPECT_EQ(view.reply(), QString());
    EXPECT_TRUE(view.replyBox()->showsPlaceholder());
    ASSERT_EQ(view.attachments().size(), 1);
    // The remaining file is matched by id, so it is known to be the one added during the send.
    EXPECT_EQ(view.attachments()[0].id, later.id);
    EXPECT_FALSE(view.problemLine()->isVisible());

    // Typing while the next one goes out keeps the new text.
    view.setAttachments({});
    typeReply(view, QStringLiteral("Eins"));
    view.sendReply();
    ASSERT_TRUE(waitUntil([&] { return view.sending(); }));
    typeReply(view, QStringLiteral(" zwei"));
    ASSERT_TRUE(waitUntil([&] { return !view.sending(); }));
    // The text changed after the send began, so the editor is left whole, sent part included.
    EXPECT_EQ(view.reply(), QStringLiteral("Eins zwei"));
    desk.delay(std::chrono::milliseconds(0));
}

// An answer that a refresh brings while the ticket is open is marked seen at
// once and scrolled into view; a change that adds no message does neither.
TEST_F(SupportViewTest, PolledAnswerIsMarkedSeen)
{
    // Twelve messages of 200 characters each, so that the message list needs a scroll bar.
    json messages = json::array();
    for (int i = 0; i < 12; ++i)
        messages.push_back(userMessage("m" + std::to_string(i), std::string(200, 'x')));
    const std::string id = remember(desk.addTicket("Lang", "open", messages));
    refresh();
    TicketConversation view(manager.get(), *ticket(id));
    view.resize(600, 500);
    view.show();
    QScrollBar* bar = view.messageList()->verticalScrollBar();
    // The pane opens scrolled to the bottom. It is then moved to the top so that a later scroll
    // can be observed.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    bar->setValue(0);

    desk.answer(id, "Antwort");
    QCoro::waitFor(manager->refresh(true));
    EXPECT_EQ(manager->unreadCount(), 1);  // nobody has passed the copy on yet
    // The refresh alone does not update the pane. Handing it the new copy marks the answer seen
    // and drops the unread count.
    view.setTicket(*ticket(id));
    EXPECT_EQ(manager->unreadCount(), 0);
    EXPECT_FALSE(manager->isUnread(*ticket(id)));
    // The pane scrolls back to the bottom to show the answer. The waiting note hides now that
    // staff has written.
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum() && bar->maximum() > 0; }));
    EXPECT_FALSE(view.waitingNote()->isVisible());

    bar->setValue(0);
    // A status change adds no message. Once the pane gets this copy, the scroll position must stay
    // at the top.
    desk.setStatus(id, "open");
    QCoro::waitFor(manager->refresh(true));
    view.setTicket(*ticket(id));
    // Gives any pending scroll 400 ms to happen before the position is checked.
    settle(400);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(SupportViewTest, EmailLineAddsChangesAndRemoves)
{
    // The manager's remembered address fills the editor for a ticket that has none.
    manager->setEmail(QStringLiteral("remembered@example.org"));
    const std::string without = remember(desk.addTicket("Ohne", "open", json::array({userMessage("m1")})));
    const std::string with =
        remember(desk.addTicket("Mit", "open", json::array({userMessage("m2")}), "anna@example.org"));
    refresh();

    // For a ticket without an address, the link offers to add one, and editing starts from the
    // remembered address with no Remove button.
    EmailLine none(manager.get(), *ticket(without));
    EXPECT_EQ(none.sentence()->text(), QStringLiteral("Without an email address, replies only show up here."));
    EXPECT_EQ(none.linkButton()->text(), QStringLiteral("Add email address …"));
    none.beginEditing();
    EXPECT_TRUE(none.editing());
    EXPECT_EQ(none.address(), QStringLiteral("remembered@example.org"));
    EXPECT_TRUE(none.removeButton()->isHidden());

    EmailLine some(manager.get(), *ticket(with));
    EXPECT_EQ(some.sentence()->text(), repliesAlsoSentText(QStringLiteral("anna@example.org")));
    EXPECT_EQ(some.linkButton()->text(), QStringLiteral("Change …"));
    some.beginEditing();
    EXPECT_EQ(some.address(), QStringLiteral("anna@example.org"));
    EXPECT_FALSE(some.removeButton()->isHidden());

    // Blanks and tabs only: Save stays off; a leading blank is fine.
    some.addressField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(some.saveButton()->isEnabled());
    some.addressField()->setText(QStringLiteral(" neu@example.org"));
    EXPECT_TRUE(some.saveButton()->isEnabled());
    // Save stays disabled while saving. The request body carries the address with its leading
    // blank trimmed.
    some.save();
    EXPECT_TRUE(some.saving());
    EXPECT_FALSE(some.saveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !some.saving(); }));
    EXPECT_FALSE(some.editing());
    EXPECT_EQ(desk.requests().back().json()["email"], "neu@example.org");
    // The line changes only when it is handed the refreshed ticket. The manager now remembers the
    // new address as well.
    some.setTicket(*ticket(with));
    EXPECT_EQ(some.sentence()->text(), repliesAlsoSentText(QStringLiteral("neu@example.org")));
    EXPECT_EQ(manager->email(), QStringLiteral("neu@example.org"));

    // No more e-mails: the remembered address stays.
    some.beginEditing();
    // Stopping e-mails leaves this ticket without an address, so the link offers to add one again.
    some.stopEmails();
    ASSERT_TRUE(waitUntil([&] { return !some.saving(); }));
    some.setTicket(*ticket(with));
    EXPECT_EQ(some.linkButton()->text(), QStringLiteral("Add email address …"));
    EXPECT_EQ(manager->email(), QStringLiteral("neu@example.org"));

    // Rejected: the row stays open with the typed text; the reason is the manager's.
    some.beginEditing();
    some.addressField()->setText(QStringLiteral("kaputt"));
    // Return in the field saves, just as the Save button does.
    QTest::keyClick(some.addressField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !some.saving() && manager->problem().has_value(); }));
    EXPECT_TRUE(some.editing());
    EXPECT_EQ(some.address(), QStringLiteral("kaputt"));
    EXPECT_EQ(manager->problem(), QStringLiteral("That doesn't look like an email address."));

    // Cancel during a change closes the row at once; the change still lands.
    desk.delay(std::chrono::milliseconds(400));
    some.addressField()->setText(QStringLiteral("spaet@example.org"));
    some.save();
    ASSERT_TRUE(some.saving());
    // saving() stays true after cancel until the request ends, and the wait below depends on that.
    some.cancel();
    EXPECT_FALSE(some.editing());
    ASSERT_TRUE(waitUntil([&] { return !some.saving(); }));
    some.setTicket(*ticket(with));
    EXPECT_EQ(some.sentence()->text(), repliesAlsoSentText(QStringLiteral("spaet@example.org")));
    // Delay set back to zero for the rest of the fixture.
    desk.delay(std::chrono::milliseconds(0));
}
