/*
 * Renders each support widget in the states a person meets and saves a PNG of each through
 * testOutputPath, once per appearance parameter. The states are an empty and a filled window, a
 * conversation, the request form with errors and while sending, the attachment tray, the e-mail
 * lines and the unread badge. Tickets are added to the fake desk server and pulled into the
 * manager with refresh() before the widgets that show them are built. Later state changes go
 * through the manager or the widget itself. Appearance swaps the application palette for the whole
 * test and puts the old one back at the end.
 */
#include "SupportViewKit.h"

#include "../BrandPalettes.h"

#include "ActionButton.h"
#include "AttachingTextEdit.h"
#include "TextBox.h"
#include "support/AttachmentTray.h"
#include "support/EmailLine.h"
#include "support/NewRequestForm.h"
#include "support/SupportBadge.h"
#include "support/SupportButton.h"
#include "support/SupportView.h"
#include "support/TicketConversation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using nlohmann::json;

namespace {

// Saves what a person should look at, in one appearance, under the build tree.
void shoot(QWidget& widget, const QString& name, const QString& theme)
{
    // The widget is shown first so that it lays itself out. The settle and the event processing
    // then give queued layout and paint events a chance to run, so the grabbed picture matches
    // what is on screen.
    widget.show();
    settle(120);
    QApplication::processEvents();
    // A null image means nothing could be rendered. A failed save is reported with the shot's
    // name. For example, name "form-bug" with theme "dark" is saved as support-form-bug-dark.png.
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(testOutputPath(QStringLiteral("support-%1-%2.png").arg(name, theme)))) << name.toStdString();
}

// Everything drawn in one appearance; restores the old palette afterwards.
class Appearance {
public:
    // The constructor remembers the current application palette before installing the new one, and
    // the destructor puts it back. Because an ASSERT returns from the test body early, the palette
    // is still restored for later tests when an assertion fails.
    explicit Appearance(const QPalette& palette)
        : m_old(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~Appearance() { QApplication::setPalette(m_old); }

private:
    QPalette m_old;
};

// Holds two attachment descriptions in the JSON shape the desk server takes. The person's message
// gets only element 1, and the reply gets both elements.
json attachedFiles()
{
    return json::array(
        {{{"id", "f1"}, {"fileName", "bildschirmfoto.png"}, {"contentType", "image/png"}, {"size", 482113}},
         {{"id", "f2"}, {"fileName", "pellvesk.log"}, {"contentType", "text/plain"}, {"size", 12800}}});
}

}  // namespace

// The parameter is an appearance name that picks both the palette and the language.
class SupportScreenshots : public SupportViewTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SupportScreenshots, EveryStateForAPerson)
{
    // Only a name ending in "-en" runs in English; the others run in German. Only a name starting
    // with "dark" gets the dark palette. For example, "light-en" gives English with the light
    // palette, and "dark" gives German with the dark palette.
    const QString theme = QString::fromLatin1(GetParam());
    const bool english = theme.endsWith(QLatin1String("-en"));
    language.set(english ? "en" : "de");
    Appearance look(theme.startsWith(QLatin1String("dark")) ? darkPalette() : lightPalette());
    manager->setDraftKind(SupportKind::idea());

    {
        // The view lives in its own scope, so it is built and destroyed before any ticket exists.
        // This makes its shot the window with no tickets.
        SupportView view(manager.get());
        view.resize(820, 600);
        shoot(view, QStringLiteral("window-empty"), theme);
    }

    // Four tickets cover the states a list can show: closed, answered and already read, answered
    // with an unread reply and attachments, and open and waiting. The long subject with umlauts
    // checks wrapping. Only the unread ticket is given an e-mail address, which the e-mail line
    // shots rely on later.
    const std::string closed =
        remember(desk.addTicket("Tunnel bleibt nach dem Aufwachen hängen", "closed",
                                json::array({DeskServer::message("c1", false, "Nach dem Ruhezustand …")})));
    const std::string read = remember(desk.addTicket(
        "Wunsch: Tunnel nach Namen sortieren", "answered",
        json::array({DeskServer::message("r1", false, "Könnten die Tunnel alphabetisch sortiert werden?"),
                     DeskServer::message("r2", true, "Gute Idee – kommt in die nächste Version.")})));
    const std::string unread = remember(desk.addTicket(
        "Absturz beim Importieren einer Konfiguration mit sehr langem Namen und Umlauten", "answered",
        json::array({DeskServer::message("u1", false, "Beim Import von „Büro-Zugang“ stürzt PellVesk ab.",
                                         "2025-03-04T09:30:00Z", json::array({attachedFiles()[1]})),
                     DeskServer::message("u2", true,
                                         "Danke für den Bericht! Kannst du mir die Konfiguration ohne Schlüssel "
                                         "schicken? Dann sehe ich mir das an.",
                                         "2025-03-04T11:02:00Z", attachedFiles())}),
        "anna@example.org"));
    const std::string waiting = remember(desk.addTicket(
        "Frage zur Lizenz", "open", json::array({DeskServer::message("w1", false, "Gilt sie für zwei Rechner?")})));
    // Marking message r2 as seen makes the "read" ticket count as read, while reply u2 stays
    // unseen. The save happens before refresh(), so the refreshed state already includes it.
    SupportStore::Data data = store().load();
    data.seen.insert(QStringLiteral("r2"));
    store().save(data);
    refresh();

    {
        SupportView view(manager.get());
        view.resize(820, 600);
        shoot(view, QStringLiteral("window-tickets"), theme);
        // The same window is reused for the conversation shot. The selection is cleared before the
        // scope ends, so later widgets do not start with a ticket selected.
        manager->setSelection(QString::fromStdString(unread));
        shoot(view, QStringLiteral("window-conversation"), theme);
        manager->setSelection(std::nullopt);
    }

    {
        // The form is built with the bug kind to show its normal layout. Afterwards it is pushed
        // into several states at once: a kind outside the standard three, a filled draft, an
        // address with no dot after the @, and the diagnostics button pressed.
        manager->setDraftKind(SupportKind::bug());
        NewRequestForm form(manager.get());
        form.resize(580, 760);
        shoot(form, QStringLiteral("form-bug"), theme);
        manager->setDraftKind(
            SupportKind{QStringLiteral("billing"), QStringLiteral("Rechnung"), QStringLiteral("doc")});
        manager->setDraftSubject(QStringLiteral("Rechnung fehlt"));
        manager->setDraftMessage(QStringLiteral("Ich habe keine Rechnung bekommen."));
        manager->setEmail(QStringLiteral("anna@example"));
        form.diagnosticsButton()->click();
        // Creating a ticket while the desk answers 503 leaves a problem in the manager for the
        // form to show. QCoro::waitFor runs an event loop until the request finishes. failWith(0)
        // is called right after so that later requests are not made to fail.
        desk.failWith(503);
        QCoro::waitFor(
            manager->create(QStringLiteral("idea"), QStringLiteral("x"), QStringLiteral("x"), QString(), false, {}));
        desk.failWith(0);
        // The form is made taller so that the added rows fit in the shot.
        form.resize(580, 980);
        shoot(form, QStringLiteral("form-states"), theme);
        // The address is cleared before the sending shot, and sending is switched off again
        // afterwards.
        manager->setEmail(QString());
        form.setSending(true);
        shoot(form, QStringLiteral("form-sending"), theme);
        form.setSending(false);
    }

    {
        QList<SupportUpload> list;
        // The tray reads and writes the local list through the getter and setter pair, so
        // appending to `list` and calling reload() is how files reach it. The file chooser is
        // replaced so that chooseFiles() picks setup.exe without a dialog. Passing an empty
        // function afterwards undoes the replacement for later code.
        AttachmentTray hinted({[&] { return list; }, [&](QList<SupportUpload> l) { list = l; }}, true);
        hinted.resize(560, 60);
        shoot(hinted, QStringLiteral("tray-hint"), theme);
        QImage picture(12, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        AttachmentTray::addImage(picture, list);
        list.append(upload(QStringLiteral("pellvesk.log"), 2000));
        list.append(upload(QStringLiteral("ein-sehr-langer-dateiname-fuer-die-konfiguration-buero.conf.txt"), 2000));
        hinted.reload();
        QList<QUrl> pick = urls({textFile(QStringLiteral("setup.exe"))});
        AttachmentTray::setFileChooser([&](QWidget*, const QStringList&) { return pick; });
        QCoro::waitFor(hinted.chooseFiles());
        AttachmentTray::setFileChooser({});
        hinted.resize(640, 60);
        shoot(hinted, QStringLiteral("tray-chips-problem"), theme);
    }

    {
        // Each ticket(...) result is dereferenced, so the ids stored above must still be known to
        // the manager.
        TicketConversation view(manager.get(), *ticket(unread));
        view.resize(580, 600);
        shoot(view, QStringLiteral("conversation-answered"), theme);
        TicketConversation wait(manager.get(), *ticket(waiting));
        wait.resize(580, 520);
        shoot(wait, QStringLiteral("conversation-waiting"), theme);
        TicketConversation done(manager.get(), *ticket(closed));
        done.resize(580, 520);
        // The reply is sent while the desk fails with 500. The wait lasts until sending has ended
        // and a problem is set, so the shot shows the failed state and not the request still in
        // flight.
        desk.failWith(500);
        done.replyBox()->editor()->setPlainText(QStringLiteral("Es passiert wieder."));
        done.sendReply();
        ASSERT_TRUE(waitUntil([&] { return !done.sending() && manager->problem().has_value(); }));
        desk.failWith(0);
        shoot(done, QStringLiteral("conversation-closed-failed"), theme);
    }

    {
        // The layout reparents each EmailLine to the sheet, which deletes them when it goes out of
        // scope. The rows show the ticket without an address and the one with an address, first as
        // display and then in editing mode.
        QWidget sheet;
        auto* column = new QVBoxLayout(&sheet);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addWidget(new EmailLine(manager.get(), *ticket(waiting)));
        column->addWidget(new EmailLine(manager.get(), *ticket(unread)));
        auto* editNone = new EmailLine(manager.get(), *ticket(waiting));
        editNone->beginEditing();
        column->addWidget(editNone);
        auto* editSome = new EmailLine(manager.get(), *ticket(unread));
        editSome->beginEditing();
        column->addWidget(editSome);
        sheet.resize(560, 180);
        shoot(sheet, QStringLiteral("emailline"), theme);
    }

    {
        // Two answers nobody has read yet.
        desk.answer(unread, "Noch eine Frage: welche Version?");
        desk.answer(read, "Ist erledigt.");
        refresh();
        // Each of the two new answers is unseen, one per ticket, which is why the count is exactly
        // 2. Marking both as seen should empty the badge. The longer settle before the second shot
        // gives the badge time to update.
        ASSERT_EQ(manager->unreadCount(), 2);
        QWidget sheet;
        auto* row = new QHBoxLayout(&sheet);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(12);
        auto* badge = new SupportBadge(manager.get());
        auto* button = new SupportButton(manager.get());
        row->addWidget(badge);
        row->addWidget(button);
        row->addStretch(1);
        sheet.resize(420, 60);
        shoot(sheet, QStringLiteral("badge-unread"), theme);
        manager->markSeen(*ticket(unread));
        manager->markSeen(*ticket(read));
        settle(300);
        shoot(sheet, QStringLiteral("badge-none"), theme);
    }
}

// Parameter names end up in test names, where '-' is not allowed, so "light-en" is reported as
// light_en.
INSTANTIATE_TEST_SUITE_P(Appearances, SupportScreenshots, ::testing::Values("light", "dark", "light-en"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
