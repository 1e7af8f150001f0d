/*
 * Drives the support window and its view against a real manager that talks to a local desk. The
 * tests cover the selection and draft that a window request leaves behind, the single window kept
 * for the whole run and where it first appears, and the pane switching between form and
 * conversation. They also cover the sidebar's rows and its loading state, and which rows are
 * rebuilt after a refresh. Each test puts tickets on the desk, records their references in the
 * fixture's temporary store with remember(), and refreshes so that the manager loads them.
 */
#include "SupportViewKit.h"

#include "ActionButton.h"
#include "BusyIndicator.h"
#include "ClampedLabel.h"
#include "Defaults.h"
#include "PlainButton.h"
#include "TextBox.h"
#include "AttachingTextEdit.h"
#include "ToneLabel.h"
#include "support/NewRequestForm.h"
#include "support/SupportView.h"
#include "support/SupportWindow.h"
#include "support/TicketConversation.h"
#include "support/TicketRow.h"

#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QTest>

using nlohmann::json;

namespace {

// A message whose second argument marks it as coming from staff, so the ticket counts as answered
// and can be unread.
json staffAnswer(const std::string& id)
{
    return DeskServer::message(id, true, "Antwort");
}
json userMessage(const std::string& id)
{
    return DeskServer::message(id, false, "Frage");
}

// Returns null past the last row, which the sidebar test checks at index 3.
const TicketRow* rowAt(SupportView& view, int index)
{
    return view.ticketRow(index);
}

}  // namespace

// The window entry as a table: what it does to the selection and the draft.
TEST_F(SupportViewTest, WindowEntryPreparesSelectionAndDraft)
{
    // Only the second and third tickets carry a staff answer. Marking the third seen below leaves
    // the second as the only unread ticket.
    const std::string first = remember(desk.addTicket("Eins", "open", json::array({userMessage("1a")})));
    const std::string second = remember(desk.addTicket("Zwei", "answered", json::array({staffAnswer("2a")})));
    const std::string third = remember(desk.addTicket("Drei", "answered", json::array({staffAnswer("3a")})));
    refresh();
    // The store keeps the newest first: third, second, first.
    ASSERT_EQ(manager->tickets().size(), 3);
    // After this call the second ticket is the one the row "no kind, none selected" expects to be
    // chosen.
    manager->markSeen(*ticket(third));

    // Each row gives a selection to set beforehand, and the kind and subject passed to
    // requestWindow. It then gives the selection and draft expected afterwards. In this table a
    // kind always clears the selection, an empty subject leaves the draft subject alone, and the
    // draft message stays as set before the request.
    const struct {
        const char* name;
        std::optional<QString> selectionBefore;
        std::optional<SupportKind> kind;
        QString subject;
        std::optional<QString> selectionAfter;
        QString draftSubject;
        QString draftMessage;
    } rows[] = {
        {"bug while a ticket is selected", QString::fromStdString(first), SupportKind::bug(), QStringLiteral("Crash"),
         std::nullopt, QStringLiteral("Crash"), QStringLiteral("earlier text")},
        {"bug with an empty subject", std::nullopt, SupportKind::bug(), QString(), std::nullopt,
         QStringLiteral("earlier subject"), QStringLiteral("earlier text")},
        {"no kind, none selected: the first unread", std::nullopt, std::nullopt, QString(),
         QString::fromStdString(second), QStringLiteral("earlier subject"), QStringLiteral("earlier text")},
        {"no kind, one selected: it stays", QString::fromStdString(third), std::nullopt, QString(),
         QString::fromStdString(third), QStringLiteral("earlier subject"), QStringLiteral("earlier text")},
    };
    // Called once before the loop. Every row then expects supportWindow() to be non-null and
    // visible.
    openSupportWindowOnRequest(manager.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The selection and draft are reset for each row so that no row sees what the previous one
        // left behind. The idea kind is what a row without a kind expects to remain.
        manager->setSelection(row.selectionBefore);
        manager->setDraftKind(SupportKind::idea());
        manager->setDraftSubject(QStringLiteral("earlier subject"));
        manager->setDraftMessage(QStringLiteral("earlier text"));
        // The /list count taken before the request lets the wait below tell that this opening
        // started a new fetch.
        const int lists = desk.count("/list");
        manager->requestWindow(row.kind, row.subject, QString());
        EXPECT_EQ(manager->selection(), row.selectionAfter);
        // For example, the third row passes no kind, so value_or yields idea, which is the kind
        // set just above.
        EXPECT_EQ(manager->draftKind(), row.kind.value_or(SupportKind::idea()));
        EXPECT_EQ(manager->draftSubject(), row.draftSubject);
        EXPECT_EQ(manager->draftMessage(), row.draftMessage);
        ASSERT_NE(supportWindow(), nullptr);
        EXPECT_TRUE(supportWindow()->isVisible());
        // Each opening refreshes.
        EXPECT_TRUE(waitUntil([&] { return desk.count("/list") > lists && !manager->isLoading(); }));
    }
}

// One window for the run: the same object, size and place after closing and
// reopening; a later manager is not used.
TEST_F(SupportViewTest, OneWindowKeptAcrossClosing)
{
    // The first request creates the window. Its title, its minimum size of 720 by 520 and its
    // minimize and close hints are checked.
    openSupportWindowOnRequest(manager.get());
    manager->requestWindow(std::nullopt, QString(), QString());
    SupportWindow* window = supportWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("PellVesk – Support"));
    EXPECT_GE(window->minimumWidth(), 720);
    EXPECT_GE(window->minimumHeight(), 520);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    // Moved away from the default place, so that reopening can be told apart from a fresh
    // placement.
    window->setGeometry(40, 50, 900, 640);
    const QRect placed = window->geometry();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // Closing may only hide the window. With delete-on-close set, the pointer held in window would
    // point at a deleted object when it is reopened.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));

    // A second manager asks for the window. The same object is expected to come back with its old
    // geometry, still bound to the first manager.
    const std::unique_ptr<SupportManager> other = makeManager();
    openSupportWindowOnRequest(other.get());
    other->requestWindow(std::nullopt, QString(), QString());
    EXPECT_EQ(supportWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), placed);
    EXPECT_NE(window->view()->manager(), other.get());
    // Its place is kept for the next start.
    EXPECT_EQ(SupportWindow::savedGeometry(), placed);
}

// The first window of a run is 820 × 600 and centred, unless a place was
// saved on a screen there is now.
TEST_F(SupportViewTest, FirstPlacementUsesASavedPlaceOnScreen)
{
    Defaults& defaults = Defaults::standard();
    const QString key = QString::fromLatin1(SupportWindow::geometryKey);
    // The primary screen's available area, whose centre the default window is expected to share.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Writes a rectangle as a map of x, y, width and height under the window's geometry key, in
    // the form the window reads back.
    auto saved = [&](QRect r) {
        defaults.setValue(key, QVariantMap{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
    };

    // With no saved place, the window gets the default size of 820 by 600 and is centred.
    defaults.remove(key);
    {
        SupportWindow window(manager.get());
        EXPECT_EQ(window.size(), QSize(820, 600));
        EXPECT_EQ(window.geometry().center(), screen.center());
    }
    // A place that lies on the screen is used as it stands.
    saved(QRect(30, 20, 760, 560));
    {
        SupportWindow window(manager.get());
        EXPECT_EQ(window.geometry(), QRect(30, 20, 760, 560));
    }
    // A place 5000 pixels beyond the screen's right edge lies on no screen, so the default size
    // and centring are expected again.
    saved(QRect(screen.right() + 5000, 20, 760, 560));
    {
        SupportWindow window(manager.get());
        EXPECT_EQ(window.size(), QSize(820, 600));
        EXPECT_EQ(window.geometry().center(), screen.center());
    }
    // Removed again so that later tests start without a saved place.
    defaults.remove(key);
}

// The pane: the conversation of a selected ticket that exists, else the
// form; a refresh keeps the conversation's typing, another ticket starts fresh.
TEST_F(SupportViewTest, PaneFollowsTheSelection)
{
    const std::string a = remember(desk.addTicket("A", "open", json::array({userMessage("a1")})));
    const std::string b = remember(desk.addTicket("B", "open", json::array({userMessage("b1")})));
    refresh();
    SupportView view(manager.get());
    view.resize(820, 600);
    view.show();
    // With nothing selected, the pane shows the new request form.
    EXPECT_NE(view.form(), nullptr);

    // A selected id that matches no ticket still leaves the form in place.
    manager->setSelection(QStringLiteral("gone"));
    EXPECT_NE(view.form(), nullptr);

    manager->setSelection(QString::fromStdString(a));
    TicketConversation* conversation = view.conversation();
    ASSERT_NE(conversation, nullptr);
    // A half-written reply, used to check that it survives a refresh that changes this very
    // ticket.
    conversation->replyBox()->editor()->setPlainText(QStringLiteral("halb geschrieben"));
    desk.answer(a, "Antwort");
    refresh();
    // The same conversation object is expected after the refresh, now with the new answer appended
    // (two messages), and the list keeps one selected row.
    EXPECT_EQ(view.conversation(), conversation);
    EXPECT_EQ(conversation->reply(), QStringLiteral("halb geschrieben"));
    EXPECT_EQ(conversation->ticket().messages.size(), 2);
    EXPECT_EQ(view.ticketList()->selectedItems().size(), 1);

    // A click in the list selects.
    const QRect second = view.ticketList()->visualItemRect(view.ticketList()->item(0));
    // Row 0 is ticket b because the newest reference comes first. Clicking it switches to b's
    // conversation, whose reply field starts empty.
    QTest::mouseClick(view.ticketList()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(manager->selection(), QString::fromStdString(b));
    ASSERT_NE(view.conversation(), nullptr);
    EXPECT_EQ(view.conversation()->reply(), QString());

    // "New request": the form, the draft as it was.
    manager->setDraftMessage(QStringLiteral("Entwurf"));
    // New request clears the selection and the list's highlight, and shows the form filled from
    // the manager's draft.
    view.newRequestButton()->click();
    EXPECT_EQ(manager->selection(), std::nullopt);
    ASSERT_NE(view.form(), nullptr);
    EXPECT_EQ(view.form()->messageBox()->editor()->toPlainText(), QStringLiteral("Entwurf"));
    EXPECT_TRUE(view.ticketList()->selectedItems().isEmpty());
}

TEST_F(SupportViewTest, SidebarRowsAndHeading)
{
    // With no tickets yet, the empty note stands in for the list, the form fills the pane, and the
    // refresh button shows.
    SupportView empty(manager.get());
    empty.show();
    EXPECT_TRUE(empty.emptyNote()->isVisible());
    EXPECT_EQ(empty.emptyNote()->text(), QStringLiteral("No requests yet."));
    EXPECT_FALSE(empty.ticketList()->isVisible());
    EXPECT_NE(empty.form(), nullptr);
    EXPECT_TRUE(empty.refreshButton()->isVisible());
    EXPECT_EQ(empty.refreshButton()->toolTip(), QStringLiteral("Refresh"));

    const std::string read = remember(desk.addTicket("Gelesen", "answered", json::array({staffAnswer("r1")})));
    const std::string unread = remember(desk.addTicket(
        "Ein sehr langer Betreff, der weit über zwei Zeilen der Seitenleiste hinausgeht und deshalb nach der "
        "zweiten Zeile abgeschnitten wird",
        "answered", json::array({staffAnswer("u1")})));
    const std::string closed = remember(desk.addTicket("Zu", "Closed"));
    // Marks r1, the read ticket's only staff message, as seen in the store. After that only the
    // long-subject ticket has an unseen answer.
    SupportStore::Data data = store().load();
    data.seen.insert(QStringLiteral("r1"));
    store().save(data);

    // A 400 ms delay keeps the refresh running long enough to see the loading indicator take the
    // refresh button's place.
    desk.delay(std::chrono::milliseconds(400));
    QCoro::Task<> loading = manager->refresh(false);
    ASSERT_TRUE(waitUntil([&] { return manager->isLoading(); }));
    EXPECT_TRUE(empty.loadingIndicator()->isVisible());
    EXPECT_FALSE(empty.refreshButton()->isVisible());
    QCoro::waitFor(std::move(loading));
    // The delay is set back to zero for any later request in this test.
    desk.delay(std::chrono::milliseconds(0));
    EXPECT_TRUE(empty.refreshButton()->isVisible());

    // Rows come newest first: closed, unread, then read, which is the reverse of the order in
    // which they were remembered.
    ASSERT_EQ(empty.ticketList()->count(), 3);
    const TicketRow* closedRow = rowAt(empty, 0);
    const TicketRow* unreadRow = rowAt(empty, 1);
    const TicketRow* readRow = rowAt(empty, 2);
    ASSERT_TRUE(closedRow && unreadRow && readRow);
    EXPECT_EQ(rowAt(empty, 3), nullptr);
    EXPECT_EQ(closedRow->detailText(), QStringLiteral("#%1 · Open").arg(ticket(closed)->number));
    EXPECT_EQ(readRow->detailText(), QStringLiteral("#%1 · Answered").arg(ticket(read)->number));
    EXPECT_TRUE(unreadRow->unread());
    EXPECT_EQ(unreadRow->subjectFont().weight(), QFont::DemiBold);
    EXPECT_EQ(unreadRow->dotColor().alpha(), 255);
    EXPECT_FALSE(readRow->unread());
    EXPECT_EQ(readRow->subjectFont().weight(), QFont::Normal);
    EXPECT_EQ(readRow->dotColor().alpha(), 0);
    // The long subject, laid out at the width of row 1, is clamped to two lines, and the second
    // line ends in an ellipsis.
    const QStringList lines = unreadRow->subjectLines(empty.ticketRowRect(1).width());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("…")));
    EXPECT_EQ(empty.ticketList()->isVisible(), true);
    EXPECT_FALSE(empty.emptyNote()->isVisible());
}

// A refresh in which one ticket got an answer remakes that ticket's row only
// (the others keep their laid-out texts); opening a conversation, which marks
// it seen, remakes only its row too. The list's items stay throughout.
TEST_F(SupportViewTest, OnlyTheRowsThatChangedAreMadeAnew)
{
    // Six open tickets, each holding only a user's message, so none is unread at the start.
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(remember(
            desk.addTicket("Frage " + std::to_string(i), "open",
                           nlohmann::json::array({DeskServer::message("m" + std::to_string(i), false, "Hallo")}))));
    refresh();
    SupportView view(manager.get());
    view.resize(820, 600);
    view.show();
    QListWidget* list = view.ticketList();
    ASSERT_EQ(list->count(), 6);
    // The row widgets' addresses identify each row, so comparing them before and after shows which
    // rows were built anew.
    const auto rows = [&view, list] {
        QList<const void*> made;
        for (int i = 0; i < list->count(); ++i)
            made.append(view.ticketRow(i));
        return made;
    };
    // Items are compared on their own, because the list is expected to keep its items even for a
    // row that was remade.
    const auto items = [list] {
        QList<const QListWidgetItem*> all;
        for (int i = 0; i < list->count(); ++i)
            all.append(list->item(i));
        return all;
    };
    const QList<const void*> before = rows();
    const QList<const QListWidgetItem*> itemsBefore = items();
    // The ticket id of row 2 is read from its item's UserRole data.
    const int changed = 2;
    const QString changedId = list->item(changed)->data(Qt::UserRole).toString();
    // Only this ticket gets an answer, so after the refresh it is the single unread one.
    desk.answer(changedId.toStdString(), "Antwort");
    refresh();
    ASSERT_EQ(manager->unreadCount(), 1);
    const QList<const void*> after = rows();
    for (int i = 0; i < list->count(); ++i) {
        if (i == changed)
            EXPECT_NE(after[i], before[i]);
        else
            EXPECT_EQ(after[i], before[i]) << i;
    }
    EXPECT_TRUE(view.ticketRow(changed)->unread());
    EXPECT_EQ(items(), itemsBefore);

    // Selecting opens the ticket's conversation, which marks it seen. The wait allows the unread
    // count to drop after the call returns.
    manager->setSelection(changedId);
    ASSERT_TRUE(waitUntil([&] { return manager->unreadCount() == 0; }));
    const QList<const void*> seen = rows();
    for (int i = 0; i < list->count(); ++i) {
        // Only the other rows are compared: the changed row is expected to be remade again when it
        // turns read.
        if (i != changed) {
            EXPECT_EQ(seen[i], before[i]) << i;
        }
    }
    EXPECT_FALSE(view.ticketRow(changed)->unread());
    EXPECT_EQ(items(), itemsBefore);
}
