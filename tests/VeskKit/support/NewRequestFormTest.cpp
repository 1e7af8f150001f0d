/*
 * Drives the new-request form against the fixture's manager and local test desk. The form reads
 * its draft, address and kind from the manager and writes edits back to it, so most tests set the
 * manager first and then check the widgets. Table tests cover the address check and when sending
 * is allowed. Other tests click, type and paste into a shown form, and follow a send through to
 * the desk's recorded request and the manager's selection and draft afterwards.
 */
#include "SupportViewKit.h"

#include "ActionButton.h"
#include "AttachingTextEdit.h"
#include "IconLabel.h"
#include "SegmentButton.h"
#include "SegmentedControl.h"
#include "SelectableText.h"
#include "TextBox.h"
#include "ToneLabel.h"
#include "support/AttachmentTray.h"
#include "support/NewRequestForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMimeData>
#include <QLineEdit>
#include <QTest>

namespace {

// Types as a user would at the end of the message editor, so the text reaches the manager's draft
// through the editor rather than being set on the manager directly.
void typeInto(NewRequestForm& form, const QString& text)
{
    form.messageBox()->editor()->setFocus();
    form.messageBox()->editor()->moveCursor(QTextCursor::End);
    form.messageBox()->editor()->insertPlainText(text);
}

}  // namespace

TEST_F(SupportViewTest, EmailLooksValidAsATable)
{
    NewRequestForm form(manager.get());
    // Rows pin the rule. An empty or blank address counts as valid. Surrounding spaces and tabs
    // are trimmed, but a trailing line break or a no-break space inside is not accepted. The part
    // after the single @ needs a dot with text on both sides, and the part before it must not be
    // empty.
    const struct {
        const char* address;
        bool valid;
    } rows[] = {
        {"", true},
        {"  \t ", true},
        {"anna@example", false},
        {"anna@example.org", true},
        {"anna@mail.example.co.uk", true},
        {"an na@example.org", false},
        {"anna@@example.org", false},
        {"  anna@example.org\t", true},
        {"anna@example.org\n", false},
        {"anna\u00A0@example.org", false},
        {"@example.org", false},
        {"anna@.org", false},
        {"anna@example.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        manager->setEmail(QString::fromUtf8(row.address));
        EXPECT_EQ(form.emailLooksValid(), row.valid);
        // The note under the field follows the same check: secondary tone when the address is
        // valid, red when it is not.
        EXPECT_EQ(form.emailNote()->tone(), row.valid ? PaletteStyle::Tone::Secondary : PaletteStyle::Tone::Red);
    }
}

TEST_F(SupportViewTest, CanSendAsATable)
{
    NewRequestForm form(manager.get());
    const struct {
        const char* name;
        QString message;
        QList<SupportUpload> files;
        QString email;
        bool canSend;
    } rows[] = {
        {"nothing", "", {}, "", false},
        {"blanks and line breaks", " \n\t \u2028", {}, "", false},
        {"a word", "Hallo", {}, "", true},
        {"one file, no text", "", {upload("a.txt", 3)}, "", true},
        {"a bad address", "Hallo", {}, "anna@example", false},
        {"a good address", "Hallo", {}, "anna@example.org", true},
    };
    // The rows share one form, so each row sets the whole draft through the manager. The subject
    // is emptied so that only message, files and address decide. Sending needs a message that is
    // not just blanks (a Unicode line separator counts as blank) or at least one file, and an
    // address that is empty or valid.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        manager->setDraftSubject(QString());
        manager->setDraftMessage(row.message);
        manager->setDraftAttachments(row.files);
        manager->setEmail(row.email);
        EXPECT_EQ(form.canSend(), row.canSend);
        // The button's enabled state must agree with canSend() in each row, not only the method's
        // result.
        EXPECT_EQ(form.sendButton()->isEnabled(), row.canSend);
    }
}

TEST_F(SupportViewTest, PlaceholderAndKindsFollowTheDraft)
{
    manager->setDraftKind(SupportKind::bug());
    NewRequestForm form(manager.get());
    EXPECT_EQ(form.messageBox()->placeholder(), QStringLiteral("What did you do, what happened, what did you expect?"));
    EXPECT_TRUE(form.messageBox()->showsPlaceholder());
    // With the bug kind as the draft, the picker offers three kinds and selects the third, at
    // index 2.
    ASSERT_EQ(form.kindPicker()->count(), 3);
    EXPECT_EQ(form.kindPicker()->currentIndex(), 2);
    EXPECT_EQ(form.kindPicker()->button(2)->symbolName(), QStringLiteral("ladybug"));

    // A click asks the manager; the picker follows the draft.
    QTest::mouseClick(form.kindPicker()->button(0), Qt::LeftButton);
    EXPECT_EQ(manager->draftKind(), SupportKind::idea());
    EXPECT_EQ(form.kindPicker()->currentIndex(), 0);
    EXPECT_EQ(form.messageBox()->placeholder(), QStringLiteral("What would you like, what happened?"));
    // A single space already hides the placeholder, even though the table above shows that blanks
    // alone cannot be sent.
    typeInto(form, QStringLiteral(" "));
    EXPECT_FALSE(form.messageBox()->showsPlaceholder());
    EXPECT_EQ(manager->draftMessage(), QStringLiteral(" "));

    // A kind that is none of the three: a fourth segment, chosen.
    manager->setDraftKind(
        SupportKind{QStringLiteral("bug"), QStringLiteral("Fehler melden"), QStringLiteral("ladybug")});
    // This kind has the bug id and symbol but another title, so it is added as a fourth segment at
    // index 3 instead of selecting index 2.
    ASSERT_EQ(form.kinds().size(), 4);
    EXPECT_EQ(form.kindPicker()->count(), 4);
    EXPECT_EQ(form.kindPicker()->currentIndex(), 3);
    EXPECT_EQ(form.kindPicker()->button(3)->title(), QStringLiteral("Fehler melden"));
    // Not the bug kind of this language: the other placeholder.
    EXPECT_EQ(form.messageBox()->placeholder(), QStringLiteral("What would you like, what happened?"));
}

TEST_F(SupportViewTest, DiagnosticsShowAndHide)
{
    NewRequestForm form(manager.get());
    form.resize(700, 900);
    form.show();
    // Diagnostics are included by default, but their text stays hidden until the button is
    // pressed. A form built after the box was unchecked starts checked again, so unchecking does
    // not carry over to the next form.
    EXPECT_TRUE(form.diagnosticsBox()->isChecked());
    EXPECT_TRUE(form.includeDiagnostics());
    EXPECT_FALSE(form.diagnosticsText()->isVisible());
    form.diagnosticsButton()->click();
    EXPECT_TRUE(form.diagnosticsText()->isVisible());
    EXPECT_EQ(form.diagnosticsText()->text(), manager->diagnosticsText());
    EXPECT_TRUE(form.diagnosticsText()->text().startsWith(QStringLiteral("PellVesk ")));
    form.diagnosticsButton()->click();
    EXPECT_FALSE(form.diagnosticsText()->isVisible());
    form.diagnosticsBox()->click();
    EXPECT_FALSE(form.includeDiagnostics());
    NewRequestForm again(manager.get());
    EXPECT_TRUE(again.diagnosticsBox()->isChecked());
}

// A send that works empties what went out, resets the kind, selects the new
// ticket and keeps the address; what was typed meanwhile stays.
TEST_F(SupportViewTest, SendClearsOnlyWhatWasSent)
{
    // Address and subject carry surrounding blanks and a line break, which the request must show
    // trimmed.
    manager->setEmail(QStringLiteral("  anna@example.org "));
    manager->setDraftKind(SupportKind::bug());
    manager->setDraftSubject(QStringLiteral("  Absturz\n"));
    manager->setDraftMessage(QStringLiteral("Es stürzt ab."));
    manager->setDraftAttachments({upload("log.txt", 5)});
    NewRequestForm form(manager.get());
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The desk holds its answer for 600 ms, which gives the test time to see the sending state and
    // to edit the draft while the request is under way.
    desk.delay(std::chrono::milliseconds(600));
    form.sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return form.sending(); }));
    EXPECT_EQ(form.sendButton()->text(), QStringLiteral("Sending …"));
    EXPECT_FALSE(form.sendButton()->isEnabled());
    // Ctrl+Return while sending does nothing.
    QTest::keyClick(form.messageBox()->editor(), Qt::Key_Return, Qt::ControlModifier);
    // Typing on while it goes out: the message changes, a file is added.
    typeInto(form, QStringLiteral(" Immer."));
    const SupportUpload later = upload("later.txt", 3);
    manager->setDraftAttachments(manager->draftAttachments() + QList<SupportUpload>{later});
    ASSERT_TRUE(waitUntil([&] { return !form.sending(); }));

    // Only one ticket request reached the desk, so the Ctrl+Return during sending did not send
    // again. The body holds the draft as it was at the click, not the later edits.
    EXPECT_EQ(desk.count("/api/support/tickets"), 1);
    const nlohmann::json sent = desk.requests().back().json();
    EXPECT_EQ(sent["email"], "anna@example.org");
    EXPECT_EQ(sent["kind"], "bug");
    EXPECT_EQ(sent["subject"], "Absturz");
    EXPECT_EQ(sent["message"], "Es stürzt ab.");
    EXPECT_TRUE(sent.contains("diagnostics"));
    EXPECT_EQ(sent["attachments"].size(), 1u);

    // The new ticket, the first in the manager's list, becomes the selection.
    ASSERT_TRUE(manager->selection().has_value());
    EXPECT_EQ(manager->selection(), manager->tickets().first().id);
    EXPECT_EQ(manager->draftSubject(), QString());
    // The message is not emptied: it keeps the text typed during sending. Of the files, only the
    // one added later remains, matched by its id.
    EXPECT_EQ(manager->draftMessage(), QStringLiteral("Es stürzt ab. Immer."));
    ASSERT_EQ(manager->draftAttachments().size(), 1);
    EXPECT_EQ(manager->draftAttachments()[0].id, later.id);
    EXPECT_EQ(manager->draftKind(), SupportKind::idea());
    // The manager remembers the address as sent.
    EXPECT_EQ(manager->email(), QStringLiteral("anna@example.org"));
    // The button gets its normal title back once the send is over.
    EXPECT_EQ(form.sendButton()->text(), QStringLiteral("Send"));
}

TEST_F(SupportViewTest, FailedSendKeepsTheDraft)
{
    manager->setDraftSubject(QStringLiteral("Idee"));
    manager->setDraftMessage(QStringLiteral("Dunkles Symbol"));
    NewRequestForm form(manager.get());
    form.resize(700, 900);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // From here on every desk request answers 500, so the send fails and the manager records a
    // problem.
    desk.failWith(500);
    QTest::keyClick(form.messageBox()->editor(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !form.sending() && manager->problem().has_value(); }));
    // A failed send leaves the draft as it was and selects no ticket. The problem line shows the
    // manager's text with a warning symbol, and the button stays enabled for another try.
    EXPECT_EQ(manager->draftSubject(), QStringLiteral("Idee"));
    EXPECT_EQ(manager->draftMessage(), QStringLiteral("Dunkles Symbol"));
    EXPECT_EQ(manager->selection(), std::nullopt);
    EXPECT_TRUE(form.problemLine()->isVisible());
    EXPECT_EQ(form.problemLine()->text(), *manager->problem());
    EXPECT_EQ(form.problemLine()->symbolName(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_TRUE(form.sendButton()->isEnabled());
}

// Ctrl+V in the message attaches an image from the clipboard; text still
// pastes as text.
TEST_F(SupportViewTest, PasteInTheEditorAttachesImagesAndPastesText)
{
    NewRequestForm form(manager.get());
    form.resize(700, 900);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    AttachingTextEdit* editor = form.messageBox()->editor();
    editor->setFocus();

    // The clipboard takes ownership of the mime data once it is set, so the test does not delete
    // it.
    auto* image = new QMimeData;
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    image->setImageData(picture);
    QApplication::clipboard()->setMimeData(image);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    // The pasted image becomes a draft attachment named as the first screenshot and adds no text
    // to the message.
    ASSERT_EQ(manager->draftAttachments().size(), 1);
    EXPECT_EQ(manager->draftAttachments()[0].name, QStringLiteral("Screenshot 1.png"));
    EXPECT_EQ(editor->toPlainText(), QString());

    // Plain text on the clipboard pastes as text and adds no attachment.
    QApplication::clipboard()->setText(QStringLiteral("Hallo"));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Hallo"));
    EXPECT_EQ(manager->draftAttachments().size(), 1);
    // Clearing the clipboard keeps the pasted data out of later tests.
    QApplication::clipboard()->clear();
}
