/*
 * Renders the support window's states at two window sizes, in German and English, light and dark,
 * saves a screenshot of each and checks the geometry. The states are the empty form, an address
 * being edited, long attachment names, a scrolled ticket list and refused files. SupportLayout
 * sets the palette, language and draft kind before any view exists. Its expectSound resizes, shows
 * and settles the view, grabs a screenshot and requires an empty layoutReport. SupportLongNames
 * additionally requires cutTexts to be empty. Tests that need tickets add them to the desk server
 * and call refresh before building the view, so the view starts from the fetched list.
 */
#include "SupportViewKit.h"

#include "../BrandPalettes.h"
#include "LayoutCheck.h"
#include "ReadabilityCheck.h"

#include "ActionButton.h"
#include "AttachingTextEdit.h"
#include "ClampedLabel.h"
#include "SegmentButton.h"
#include "SegmentedControl.h"
#include "SelectableText.h"
#include "TextBox.h"
#include "ToneLabel.h"
#include "support/EmailLine.h"
#include "support/MessageBubble.h"
#include "support/NewRequestForm.h"
#include "support/SupportView.h"
#include "support/TicketConversation.h"
#include "support/TicketRow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>

using nlohmann::json;

namespace {

// The window at its first size and at its smallest, in both languages, and
// the dark appearance once per size.
struct Look {
    int width;
    int height;
    // theme picks the dark palette only when it is exactly "dark"; any other value gets the light
    // one.
    const char* language;
    const char* theme;
};

std::string lookName(const Look& look)
{
    // Serves both as the instance name and inside screenshot file names; for example, {820, 600,
    // "de", "dark"} becomes 820x600_de_dark.
    return std::to_string(look.width) + "x" + std::to_string(look.height) + "_" + look.language + "_" + look.theme;
}

// Sets the application palette for its own lifetime and restores the previous one when destroyed,
// so one instance's appearance does not carry over into the next.
class PaletteScope {
public:
    explicit PaletteScope(const QPalette& palette)
        : m_old(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~PaletteScope() { QApplication::setPalette(m_old); }

private:
    // Copied in the initialiser list, before the constructor body replaces the application
    // palette.
    QPalette m_old;
};

// A long file name without spaces. Tests put a number in front of it so that several copies
// differ.
const QString longName = QStringLiteral("bildschirmfoto-2025-03-04-um-09.30.12-tunnel-einstellungen-buero.png");

}  // namespace

// manager, desk, refresh, settle and the other helpers used here come from SupportViewTest.
class SupportLayout : public SupportViewTest, public ::testing::WithParamInterface<Look> {
protected:
    // Base classes are built before members, so the palette is switched once SupportViewTest
    // exists. The body then sets the language and the draft kind before any test builds a view.
    SupportLayout()
        : palette(QString::fromLatin1(GetParam().theme) == QLatin1String("dark") ? darkPalette() : lightPalette())
    {
        language.set(GetParam().language);
        manager->setDraftKind(SupportKind::idea());
    }

    // Lays the view out at the size under test, saves what it looks like and
    // checks its geometry.
    void expectSound(SupportView& view, const QString& state)
    {
        view.resize(GetParam().width, GetParam().height);
        view.show();
        // settle and the extra processEvents let pending layout and resize events run, so the grab
        // and the report see the final geometry.
        settle(60);
        QApplication::processEvents();
        const QImage shot = view.grab().toImage();
        // The file name holds the state and the look, for example
        // support-layout-empty-720x520_en_dark.png. The result of save is not checked, so a failed
        // save does not fail the test.
        shot.save(testOutputPath(
            QStringLiteral("support-layout-%1-%2.png").arg(state, QString::fromStdString(lookName(GetParam())))));
        // The view must keep exactly the requested size. A minimum size larger than the window
        // would show up here.
        EXPECT_EQ(view.size(), QSize(GetParam().width, GetParam().height));
        // layoutReport is empty when nothing is wrong. Comparing against "" prints the whole
        // report on failure.
        EXPECT_EQ(layoutReport(&view).toStdString(), "") << state.toStdString();
    }

    PaletteScope palette;
};

TEST_P(SupportLayout, EmptyWindow)
{
    SupportView view(manager.get());
    expectSound(view, QStringLiteral("empty"));
    ASSERT_NE(view.form(), nullptr);
    // With no tickets the view shows the new-request form together with the empty note.
    EXPECT_TRUE(view.emptyNote()->isVisible());
}

// The same rounded box for the one-line fields as for the message, in both
// appearances: outline, fill and where the text starts.
TEST_P(SupportLayout, FormFieldsLookLikeTheMessageBox)
{
    SupportView view(manager.get());
    expectSound(view, QStringLiteral("form-fields"));
    NewRequestForm* form = view.form();
    ASSERT_NE(form, nullptr);
    const QImage message = form->messageBox()->grab().toImage();
    const auto edgeAndFill = [](const QImage& image) {
        // The comparison assumes that, on the middle row, column 0 is the outline and column 4
        // already lies in the fill.
        const int y = image.height() / 2;
        return std::pair{image.pixelColor(0, y), image.pixelColor(4, y)};
    };
    const auto [messageEdge, messageFill] = edgeAndFill(message);
    // Colours are near when each channel differs by at most 10. For example, #808080 and #8a7680
    // are near, but #808080 and #8b8080 are not (139 − 128 = 11).
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10
               && std::abs(a.blue() - b.blue()) <= 10;
    };
    // If the message box's edge matched its fill, any plain box would pass the field checks below,
    // so the test stops here.
    ASSERT_FALSE(near(messageEdge, messageFill)) << "the message box has an outline";
    // Maps an x inside a widget into form coordinates, so that text positions in different widgets
    // can be compared.
    const auto textStart = [form](const QWidget* widget, int x) { return widget->mapTo(form, QPoint(x, 0)).x(); };
    const QPlainTextEdit* editor = form->messageBox()->editor();
    // The message's text start is the x of its cursor, and each field must match it within 1 px.
    const int messageText = textStart(editor->viewport(), editor->cursorRect().center().x());
    for (QLineEdit* field : {form->subjectField(), form->emailField()}) {
        // Clearing the field puts its cursor where typing begins, so its cursor x is the field's
        // text start.
        field->clear();
        const auto [edge, fill] = edgeAndFill(field->grab().toImage());
        EXPECT_TRUE(near(edge, messageEdge)) << field->objectName().toStdString() << " " << edge.name().toStdString()
                                             << " vs " << messageEdge.name().toStdString();
        EXPECT_TRUE(near(fill, messageFill)) << field->objectName().toStdString() << " " << fill.name().toStdString()
                                             << " vs " << messageFill.name().toStdString();
        // Qt::ImCursorRectangle gives the line edit's cursor rectangle in the field's own
        // coordinates, which textStart then maps into the form.
        EXPECT_NEAR(textStart(field, field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x()), messageText,
                    1)
            << field->objectName().toStdString();
    }
}

TEST_P(SupportLayout, AddressBeingEdited)
{
    const std::string id = remember(desk.addTicket(
        "Tunnel bleibt nach dem Aufwachen hängen", "answered",
        json::array({DeskServer::message("m1", false, "Nach dem Ruhezustand verbindet sich nichts mehr."),
                     DeskServer::message("m2", true, "Welche Version hast du?")}),
        "anna.lang.name@example.org"));
    refresh();
    // Selecting the ticket before the view is built makes the view open on that conversation; the
    // assertion below checks that it did.
    manager->setSelection(QString::fromStdString(id));
    SupportView view(manager.get());
    ASSERT_NE(view.conversation(), nullptr);
    EmailLine* line = view.conversation()->emailLine();
    // The remove button must already be visible in edit mode before the layout is judged.
    line->beginEditing();
    ASSERT_TRUE(line->removeButton()->isVisibleTo(&view));
    expectSound(view, QStringLiteral("address-editing"));
    // The whole address can be read in its field.
    const QLineEdit* field = line->addressField();
    // The field must be at least as wide as the whole address in its font, so that no part of it
    // scrolls out of sight.
    EXPECT_GE(field->width(), QFontMetrics(field->font()).horizontalAdvance(field->text()));
}

TEST_P(SupportLayout, AttachmentsWithLongNames)
{
    // A fresh view is built for each count, so each tray is laid out from scratch.
    for (int count : {1, 4, 5}) {
        QList<SupportUpload> files;
        for (int i = 0; i < count; ++i)
            files.append(
                upload(QString::number(i + 1) + QLatin1Char('-') + longName, 2000, QStringLiteral("image/png")));
        manager->setDraftAttachments(files);
        SupportView view(manager.get());
        ASSERT_NE(view.form(), nullptr);
        expectSound(view, QStringLiteral("attachments-%1").arg(count));
        // Send stays in reach: the form scrolls down to it, never sideways.
        NewRequestForm* form = view.form();
        const QWidget* send = form->sendButton();
        // The right edge of Send, mapped into the form, may not pass the form's width.
        EXPECT_LE(send->mapTo(form, QPoint(send->width(), 0)).x(), form->width()) << count;
        // Each draft attachment becomes exactly one chip.
        EXPECT_EQ(form->tray()->chips().size(), count);
    }
}

TEST_P(SupportLayout, ScrolledListWithTwoLineSubjects)
{
    // Subjects of every length from one line to more than two, so that some
    // break onto a second line only at the row's real width.
    const std::string sentence =
        "Der Tunnel verbindet sich nach dem Aufwachen aus dem Ruhezustand nicht mehr von selbst neu";
    // Subject lengths run 20, 22, … 98. The sentence has 90 characters and substr stops at its
    // end, so tickets 35 to 39 (20 + 2 × 35 = 90) all get the whole sentence.
    for (int i = 0; i < 40; ++i)
        remember(desk.addTicket(sentence.substr(0, std::size_t(20 + i * 2)), "answered",
                                json::array({DeskServer::message("s" + std::to_string(i), true, "Antwort")})));
    refresh();
    SupportView view(manager.get());
    // The view is shown at the look's size before the scroll checks, so the list has its real
    // height. expectSound later resizes it to the same size.
    view.resize(GetParam().width, GetParam().height);
    view.show();
    settle(60);
    QListWidget* list = view.ticketList();
    // Forty tickets must overflow the list at every size under test; without a scroll bar,
    // scrollToBottom would check nothing.
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    list->scrollToBottom();
    expectSound(view, QStringLiteral("list-scrolled"));
    for (int i = 0; i < list->count(); ++i) {
        const TicketRow* row = view.ticketRow(i);
        ASSERT_NE(row, nullptr);
        const QRect area = view.ticketRowRect(i);
        // Dot, then 6 px, then the text; all inside the row's margin, and the
        // row as high as its texts.
        const QRect dot = row->dotRect(area);
        const QRect subject = row->subjectRect(area);
        const QRect detail = row->detailRect(area);
        EXPECT_GE(dot.left(), row->contentsRect(area).left()) << i;
        // QRect::right is left + width − 1, so this counts the pixels strictly between dot and
        // subject. For example, a dot spanning 10..17 and a subject at 24 leave 24 − 17 − 1 = 6.
        EXPECT_EQ(subject.left() - dot.right() - 1, 6) << i;
        EXPECT_LE(subject.right(), row->contentsRect(area).right()) << i;
        // The subject is wrapped at the row's own width, so a subject that breaks only at that
        // width is caught.
        EXPECT_LE(row->subjectLines(area.width()).size(), 2) << i;
        // The detail starts below the subject's last pixel and ends inside the row, so the row is
        // tall enough for both.
        EXPECT_GT(detail.top(), subject.bottom()) << i;
        EXPECT_LE(detail.bottom(), area.bottom()) << i;
    }
}

// Six looks: both languages in light at each size, and dark once per size (German at 820, English
// at 720).
INSTANTIATE_TEST_SUITE_P(Sizes, SupportLayout,
                         ::testing::Values(Look{820, 600, "de", "light"}, Look{820, 600, "en", "light"},
                                           Look{820, 600, "de", "dark"}, Look{720, 520, "de", "light"},
                                           Look{720, 520, "en", "light"}, Look{720, 520, "en", "dark"}),
                         [](const auto& info) { return lookName(info.param); });

// Long names at the window's first and smallest size, in both languages and
// both appearances: every control inside its pane, and no text of the
// program's own cut in a word (a name may give way, never a word).
class SupportLongNames : public SupportLayout {
protected:
    // cutTexts lists the program's own texts that are cut inside a word. Joined by newlines, the
    // list must be empty.
    void expectReadable(SupportView& view, const QString& state)
    {
        expectSound(view, state);
        EXPECT_EQ(cutTexts(&view).join(QLatin1Char('\n')).toStdString(), "") << state.toStdString();
    }
};

TEST_P(SupportLongNames, RefusedFileWithALongNameNeverWidensTheForm)
{
    // The 23-letter word repeated five times gives 115 characters, and left(110) keeps 110 of them
    // with no space at which to wrap.
    const QString letters = QString(QStringLiteral("bildschirmfotovomtunnel")).repeated(5).left(110);
    const QString underscores =
        QStringLiteral("WireGuard_Protokoll_Buero_Standort_Nord_Verbindungsabbruch_2025_03_04_v2_ab.7z");
    ASSERT_EQ(letters.size(), 110);
    // Neither .exe nor .7z is among the allowed extensions tested in the manager tests, so both
    // files are refused by type.
    ASSERT_EQ(underscores.size(), 76 + 2);
    // Numbers the screenshots refused-1 and refused-2.
    int round = 0;
    for (const QString& name : {letters + QStringLiteral(".exe"), underscores}) {
        SCOPED_TRACE(name.toStdString());
        SupportView view(manager.get());
        NewRequestForm* form = view.form();
        ASSERT_NE(form, nullptr);
        // add returns the refusal text, or nullopt when every file was taken. QCoro::waitFor runs
        // the coroutine to its end on this thread.
        const std::optional<QString> refused = QCoro::waitFor(form->tray()->add(urls({files.filePath(name)})));
        ASSERT_TRUE(refused.has_value());
        // The refusal must contain the whole name, not a shortened one.
        ASSERT_TRUE(refused->contains(name));
        expectReadable(view, QStringLiteral("refused-%1").arg(++round));
        ASSERT_TRUE(form->tray()->note()->isVisible());
        // The form is no wider than its pane: the fields, "What is included?"
        // and Send lie inside it.
        const auto* scroll = form->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A content widget wider than the scroll area's viewport would mean the form scrolls
        // sideways.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        const QList<const QWidget*> controls{form->subjectField(), form->emailField(), form->diagnosticsButton(),
                                             form->sendButton(), form->tray()->note()};
        for (const QWidget* control : controls) {
            // Each control's box in form coordinates; its right edge may not pass the form's
            // width.
            const QRect box(control->mapTo(form, QPoint(0, 0)), control->size());
            EXPECT_LE(box.right(), form->width()) << control->objectName().toStdString();
        }
    }
}

TEST_P(SupportLongNames, FormWithLongAttachmentNames)
{
    manager->setDraftAttachments({upload(QStringLiteral("1-") + longName, 2000, QStringLiteral("image/png")),
                                  upload(QStringLiteral("Protokoll_Verbindungsabbruch_Buero_2025_03_04.log"), 3000)});
    SupportView view(manager.get());
    ASSERT_NE(view.form(), nullptr);
    expectReadable(view, QStringLiteral("long-chips"));
    // All three kinds whole, also at 720 in German.
    SegmentedControl* kinds = view.form()->kindPicker();
    // minimumSizeHint is the width a button asks for to fit its label, so a narrower button would
    // cut the label.
    ASSERT_EQ(kinds->count(), 3);
    for (int i = 0; i < kinds->count(); ++i)
        EXPECT_GE(kinds->button(i)->width(), kinds->button(i)->minimumSizeHint().width()) << i;
}

TEST_P(SupportLongNames, ConversationWithLongAttachmentNames)
{
    // Three files on each message: a long name with hyphens, a long one with underscores, and a
    // short one that must be shown whole.
    const json files =
        json::array({{{"id", "f1"},
                      {"fileName", "bildschirmfoto-2025-03-04-um-09.30.12-tunnel-einstellungen-buero-0.png"},
                      {"contentType", "image/png"},
                      {"size", 482100}},
                     {{"id", "f2"},
                      {"fileName", "WireGuard_Protokoll_Buero_Standort_Nord_Verbindungsabbruch_2025_03_04_v2.log"},
                      {"contentType", "text/plain"},
                      {"size", 9100}},
                     {{"id", "f3"}, {"fileName", "kurz.pdf"}, {"contentType", "application/pdf"}, {"size", 999}}});
    const std::string id = remember(desk.addTicket(
        "Tunnel bleibt nach dem Aufwachen hängen", "answered",
        json::array({DeskServer::message("m1", false, "Nach dem Ruhezustand verbindet sich nichts mehr.",
                                         "2025-03-04T09:30:00Z", files),
                     DeskServer::message("m2", true, "Welche Version hast du?", "2025-03-04T10:30:00Z", files)})));
    refresh();
    manager->setSelection(QString::fromStdString(id));
    SupportView view(manager.get());
    ASSERT_NE(view.conversation(), nullptr);
    expectReadable(view, QStringLiteral("conversation-long-names"));
    // Both messages carry the same three files, so every bubble must show three links.
    for (MessageBubble* bubble : view.conversation()->bubbles()) {
        ASSERT_EQ(bubble->attachmentLinks().size(), 3);
        for (ActionButton* link : bubble->attachmentLinks()) {
            const QString shown = link->displayedTitle();
            // The size is always there; a long name gives way in its middle.
            EXPECT_TRUE(shown.endsWith(link->titleSuffix())) << shown.toStdString();
            EXPECT_TRUE(link->titleSuffix().startsWith(QStringLiteral(" ("))) << shown.toStdString();
            EXPECT_LE(link->mapTo(bubble->panel(), QPoint(link->width(), 0)).x(), bubble->panel()->width());
            EXPECT_LE(link->fontMetrics().horizontalAdvance(shown), link->width());
        }
        // The long first name is elided in its middle: its start is kept and an ellipsis appears.
        const QString longShown = bubble->attachmentLinks()[0]->displayedTitle();
        EXPECT_TRUE(longShown.startsWith(QStringLiteral("bildschirmfoto"))) << longShown.toStdString();
        EXPECT_TRUE(longShown.contains(QStringLiteral("…"))) << longShown.toStdString();
        // The short name is shown unchanged, followed by sizeText(999) in brackets.
        EXPECT_EQ(bubble->attachmentLinks()[2]->displayedTitle(),
                  QStringLiteral("kurz.pdf (") + MessageBubble::sizeText(999) + QLatin1Char(')'));
    }
    // The reply-address sentence wraps rather than losing its end.
    const ToneLabel* sentence =
        view.conversation()->emailLine()->findChild<ToneLabel*>(QStringLiteral("emailSentence"));
    ASSERT_NE(sentence, nullptr);
    EXPECT_TRUE(sentence->wordWrap());
    // A height below heightForWidth would clip the sentence's last line.
    EXPECT_GE(sentence->height(), sentence->heightForWidth(sentence->width()));
}

// The reply's tray refuses a long name: the note wraps, and the address link
// and Reply beside it stay whole and inside the pane.
TEST_P(SupportLongNames, RefusedFileInTheReplyKeepsTheAddressLinkWhole)
{
    const std::string id = remember(desk.addTicket(
        "Tunnel bleibt nach dem Aufwachen hängen", "answered",
        json::array({DeskServer::message("m1", false, "Nach dem Ruhezustand verbindet sich nichts mehr.",
                                         "2025-03-04T09:30:00Z"),
                     DeskServer::message("m2", true, "Welche Version hast du?", "2025-03-04T10:30:00Z")})));
    refresh();
    manager->setSelection(QString::fromStdString(id));
    const QString letters =
        QString(QStringLiteral("bildschirmfotovomtunnel")).repeated(5).left(110) + QStringLiteral(".exe");
    SupportView view(manager.get());
    TicketConversation* conversation = view.conversation();
    ASSERT_NE(conversation, nullptr);
    // The name with .exe is refused by the reply's own tray, not by the form's.
    const std::optional<QString> refused = QCoro::waitFor(conversation->tray()->add(urls({files.filePath(letters)})));
    ASSERT_TRUE(refused.has_value());
    expectReadable(view, QStringLiteral("reply-refused"));
    ASSERT_TRUE(conversation->tray()->note()->isVisible());
    // The casts give the initializer list a single element type, const QWidget*.
    for (const QWidget* control : {static_cast<const QWidget*>(conversation->emailLine()->linkButton()),
                                   static_cast<const QWidget*>(conversation->replyButton()),
                                   static_cast<const QWidget*>(conversation->tray()->note())}) {
        const QRect box(control->mapTo(conversation, QPoint(0, 0)), control->size());
        EXPECT_LE(box.right(), conversation->width()) << control->objectName().toStdString();
        // The bottom is checked as well: the wrapping note may push the controls down, but not
        // past the conversation's height.
        EXPECT_LE(box.bottom(), conversation->height()) << control->objectName().toStdString();
    }
}

// All eight combinations of size, language and appearance.
INSTANTIATE_TEST_SUITE_P(Sizes, SupportLongNames,
                         ::testing::Values(Look{820, 600, "de", "light"}, Look{820, 600, "en", "light"},
                                           Look{820, 600, "de", "dark"}, Look{820, 600, "en", "dark"},
                                           Look{720, 520, "de", "light"}, Look{720, 520, "en", "light"},
                                           Look{720, 520, "de", "dark"}, Look{720, 520, "en", "dark"}),
                         [](const auto& info) { return lookName(info.param); });
