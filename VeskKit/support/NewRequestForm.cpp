/*
 * Builds the pane for a new request inside a scroll area. User edits are written straight into the
 * manager's draft. The manager's change signals then call the matching `update` methods, which
 * pull the draft back into the fields and write only when the value differs, so a round trip ends
 * there. The Send button and Ctrl+Return both go through `canSend` and start the `sendDraft`
 * coroutine. That coroutine takes a copy of the draft, awaits `create`, then clears only what is
 * still unchanged and selects the new ticket. Drops anywhere on the pane, and drops or pastes in
 * the message box, go to the attachment tray.
 */
#include "NewRequestForm.h"

#include "ActionButton.h"
#include "AttachingTextEdit.h"
#include "AttachmentTray.h"
#include "CheckBox.h"
#include "FocusOrder.h"
#include "IconLabel.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "RoundedPanel.h"
#include "SegmentedControl.h"
#include "SelectableText.h"
#include "SupportManager.h"
#include "SupportStyle.h"
#include "TextBox.h"
#include "TextField.h"
#include "ToneLabel.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

using PaletteStyle::TextStyle;
using Tone = PaletteStyle::Tone;

namespace {

QString sendTitle()
{
    return kitText(QStringLiteral("Senden"), QStringLiteral("Send"));
}
QString sendingTitle()
{
    return kitText(QStringLiteral("Wird gesendet …"), QStringLiteral("Sending …"));
}

// The send task works on the values of its start. It changes the view only
// while the view still exists (the pane may be replaced meanwhile); its work
// on the manager's draft and selection runs to its end either way.
QCoro::Task<> sendDraft(QPointer<NewRequestForm> form, QPointer<SupportManager> manager, bool includeDiagnostics)
{
    // Without a manager nothing starts, and the form's sending state stays as it was.
    if (!manager)
        co_return;
    // Sending is set before the draft is read. This disables the button through `updateSendButton`
    // and makes `canSend` false, so a second click or shortcut cannot start another send.
    if (form)
        form->setSending(true);
    // These copies are what goes out and also what the cleanup below compares against. The address
    // is trimmed of blanks the same way `emailLooksValid` trims it.
    const SupportKind kind = manager->draftKind();
    const QString subject = manager->draftSubject();
    const QString message = manager->draftMessage();
    const QString email = SupportManager::trimmedOfBlanks(manager->email());
    const QList<SupportUpload> attachments = manager->draftAttachments();

    QCoro::Task<std::optional<SupportTicket>> creating =
        manager->create(kind.id, subject, message, email, includeDiagnostics, attachments);
    // While this waits, the user may keep editing and the form or manager may be destroyed. An
    // empty result means creation failed, and the draft is then left untouched.
    const std::optional<SupportTicket> ticket = co_await creating;

    if (ticket && manager) {
        // Only what went out is cleared: anything typed or attached while it
        // was under way stays in the draft.
        if (manager->draftSubject() == subject)
            manager->setDraftSubject(QString());
        if (manager->draftMessage() == message)
            manager->setDraftMessage(QString());
        // Attachments are removed by id when they were among those sent. The draft is written back
        // only if something was removed.
        QList<SupportUpload> left = manager->draftAttachments();
        const qsizetype before = left.size();
        left.removeIf([&](const SupportUpload& upload) {
            return std::any_of(attachments.begin(), attachments.end(),
                               [&](const SupportUpload& sent) { return sent.id == upload.id; });
        });
        if (left.size() != before)
            manager->setDraftAttachments(left);
        // The kind goes back to idea only if the user did not pick another one during the send.
        if (manager->draftKind() == kind)
            manager->setDraftKind(SupportKind::idea());
        manager->setSelection(ticket->id);
    }
    // Runs after success and failure alike, so the button comes back either way.
    if (form)
        form->setSending(false);
}

}  // namespace

NewRequestForm::NewRequestForm(SupportManager* manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("newRequestForm"));
    // The whole pane takes drops, not just the message box.
    setAcceptDrops(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The fields are the Tab stops; the area scrolls to the one in focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);

    // The content widget has no parent until `setWidget` hands it to the scroll area.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    m_title = new ToneLabel(QString(), Tone::Primary, content);
    m_title->setFont(PaletteStyle::font(TextStyle::Title2, QFont::DemiBold));
    column->addWidget(m_title);

    m_introduction = new ToneLabel(QString(), Tone::Secondary, content);
    m_introduction->setFont(PaletteStyle::font(TextStyle::Body));
    m_introduction->setWordWrap(true);
    column->addWidget(m_introduction);

    m_kinds = new SegmentedControl(content);
    m_kinds->setObjectName(QStringLiteral("kindPicker"));
    m_kinds->setFont(PaletteStyle::font(TextStyle::Body));
    // The list of kinds is rebuilt here, so the index lines up with the segments `updateKinds`
    // built. An index out of range changes nothing.
    connect(m_kinds, &SegmentedControl::activated, this, [this](int index) {
        const QList<SupportKind> offered = kinds();
        if (m_manager && index >= 0 && index < offered.size())
            m_manager->setDraftKind(offered[index]);
    });
    column->addWidget(m_kinds);

    // The fields wear the message box's look, in light and dark alike.
    m_subject = new TextField(content);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_subject->setFont(PaletteStyle::font(TextStyle::Body));
    m_subject->setMinimumHeight(26);
    // `textEdited` fires only for user edits, not for `setText`, so `updateSubject` writing the
    // draft back does not loop.
    connect(m_subject, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_manager)
            m_manager->setDraftSubject(text);
    });
    column->addWidget(m_subject);

    m_message = new TextBox(content);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setMinimumHeight(140);
    m_message->setPreferredHeight(140);
    m_message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // `textChanged` also fires for `setPlainText`, so `m_syncing` stops the text from being
    // written back while `updateMessage` loads the draft.
    connect(m_message->editor(), &QPlainTextEdit::textChanged, this, [this] {
        if (m_syncing || !m_manager)
            return;
        m_manager->setDraftMessage(m_message->editor()->toPlainText());
    });
    column->addWidget(m_message, 1);

    m_tray = new AttachmentTray(draftBinding(), true, content);
    column->addWidget(m_tray);
    // Drops and pastes inside the editor go to the tray, like drops elsewhere on the pane.
    m_message->editor()->setDropHandler([this](const QMimeData* data) { m_tray->handleDrop(data); });
    m_message->editor()->setPasteHandler([this] { m_tray->paste(); });

    auto* emailBlock = new QVBoxLayout;
    emailBlock->setSpacing(4);
    m_emailLabel = new ToneLabel(QString(), Tone::Primary, content);
    m_emailLabel->setFont(PaletteStyle::font(TextStyle::Callout, QFont::Medium));
    emailBlock->addWidget(m_emailLabel);
    m_email = new TextField(content);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setFont(PaletteStyle::font(TextStyle::Body));
    m_email->setMinimumHeight(26);
    // Every edit goes into the manager, which stores it at once.
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_manager)
            m_manager->setEmail(text);
    });
    emailBlock->addWidget(m_email);
    m_emailNote = new ToneLabel(QString(), Tone::Secondary, content);
    m_emailNote->setObjectName(QStringLiteral("emailNote"));
    m_emailNote->setFont(PaletteStyle::font(TextStyle::Caption));
    m_emailNote->setWordWrap(true);
    emailBlock->addWidget(m_emailNote);
    column->addLayout(emailBlock);

    auto* diagnosticsRow = new QHBoxLayout;
    diagnosticsRow->setSpacing(6);
    m_diagnosticsBox = new CheckBox(QString(), content);
    m_diagnosticsBox->setObjectName(QStringLiteral("includeDiagnostics"));
    m_diagnosticsBox->setFont(PaletteStyle::font(TextStyle::Body));
    // Starts in step with `m_includeDiagnostics`; the connection below is made only after this
    // call.
    m_diagnosticsBox->setChecked(true);
    connect(m_diagnosticsBox, &QCheckBox::toggled, this, [this](bool on) {
        m_includeDiagnostics = on;
        updateSendButton();
    });
    diagnosticsRow->addWidget(m_diagnosticsBox, 0, Qt::AlignTop);
    // The title wraps when the pane is narrow; a click on it ticks the box too.
    m_diagnosticsLabel = new ToneLabel(QString(), Tone::Primary, content);
    m_diagnosticsLabel->setFont(PaletteStyle::font(TextStyle::Body));
    m_diagnosticsLabel->setWordWrap(true);
    // The filter lets a click on the label toggle the box (see `eventFilter`).
    m_diagnosticsLabel->installEventFilter(this);
    diagnosticsRow->addWidget(m_diagnosticsLabel, 1);
    m_diagnosticsButton = new ActionButton(QString(), ActionButton::Kind::Link, ActionButton::Size::Regular, content);
    m_diagnosticsButton->setObjectName(QStringLiteral("showDiagnostics"));
    m_diagnosticsButton->setTextSize(12);
    // Only flips whether the diagnostics text is shown, not whether it is included.
    connect(m_diagnosticsButton, &QAbstractButton::clicked, this, [this] {
        m_showDiagnostics = !m_showDiagnostics;
        updateDiagnostics();
    });
    diagnosticsRow->addWidget(m_diagnosticsButton, 0, Qt::AlignTop);
    column->addLayout(diagnosticsRow);

    m_diagnosticsPanel = new RoundedPanel(6, content);
    m_diagnosticsPanel->setFill(
        [](const QPalette& palette) { return SupportStyle::faint(PaletteStyle::quaternary(palette), 0.5); });
    auto* diagnosticsLayout = new QVBoxLayout(m_diagnosticsPanel);
    diagnosticsLayout->setContentsMargins(8, 8, 8, 8);
    m_diagnosticsText = new SelectableText(Tone::Secondary, m_diagnosticsPanel);
    m_diagnosticsText->setObjectName(QStringLiteral("diagnosticsText"));
    m_diagnosticsText->setFont(PaletteStyle::monospaced(TextStyle::Caption));
    diagnosticsLayout->addWidget(m_diagnosticsText);
    column->addWidget(m_diagnosticsPanel);

    // Stays hidden until the manager reports a problem (see `updateProblem`).
    m_problem = new IconLabel(QStringLiteral("exclamationmark.triangle"), QString(), Tone::Red, 12, content);
    m_problem->setObjectName(QStringLiteral("problem"));
    column->addWidget(m_problem);

    auto* sendBar = new QHBoxLayout;
    sendBar->setSpacing(12);
    m_privacy = new ToneLabel(QString(), Tone::Secondary, content);
    m_privacy->setFont(PaletteStyle::font(TextStyle::Caption));
    m_privacy->setWordWrap(true);
    sendBar->addWidget(m_privacy, 1);
    m_send = new ActionButton(QString(), ActionButton::Kind::Prominent, ActionButton::Size::Large, content);
    m_send->setObjectName(QStringLiteral("send"));
    connect(m_send, &QAbstractButton::clicked, this, &NewRequestForm::send);
    sendBar->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(sendBar);

    m_scroll->setWidget(content);

    // A shortcut ignores the button's disabled state, so it checks `canSend` itself.
    SupportStyle::addSendShortcut(this, [this] {
        if (canSend())
            send();
    });
    m_tray->answerPasteIn(this);

    // Each draft field the manager reports as changed refreshes its own control and, where it
    // affects sending, the Send button. A change of address also re-reads the shown diagnostics
    // text.
    if (m_manager) {
        connect(m_manager, &SupportManager::draftKindChanged, this, [this] {
            updateKinds();
            updatePlaceholder();
        });
        connect(m_manager, &SupportManager::draftSubjectChanged, this, &NewRequestForm::updateSubject);
        connect(m_manager, &SupportManager::draftMessageChanged, this, [this] {
            updateMessage();
            updateSendButton();
        });
        connect(m_manager, &SupportManager::draftAttachmentsChanged, this, [this] {
            m_tray->reload();
            updateSendButton();
        });
        connect(m_manager, &SupportManager::emailChanged, this, [this] {
            updateEmail();
            updateDiagnostics();
            updateSendButton();
        });
        connect(m_manager, &SupportManager::problemChanged, this, &NewRequestForm::updateProblem);
    }
    // The first pull of the whole state; the signals above keep it current after that.
    updateTexts();
    updateKinds();
    updateSubject();
    updateMessage();
    updateEmail();
    updateDiagnostics();
    updateProblem();
    updateSendButton();
    // Runs again in `showEvent`, once the pane sits in its window.
    FocusOrder::followLayout(this);
}

QList<SupportKind> NewRequestForm::kinds() const
{
    QList<SupportKind> offered = SupportKind::standard();
    // Example: a draft kind outside the standard three is appended as a fourth, so the picker can
    // always mark the current kind.
    if (m_manager && !offered.contains(m_manager->draftKind()))
        offered.append(m_manager->draftKind());
    return offered;
}

bool NewRequestForm::emailLooksValid() const
{
    const QString address = SupportManager::trimmedOfBlanks(m_manager ? m_manager->email() : QString());
    // No address is allowed, since the reply then shows only in the app.
    if (address.isEmpty())
        return true;
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")),
        QRegularExpression::UseUnicodePropertiesOption);
    return form.isValid() && form.match(address).hasMatch();
}

bool NewRequestForm::canSend() const
{
    if (m_sending || !m_manager || !emailLooksValid())
        return false;
    // The subject is not required. A message of only spaces counts as empty, so an attachment
    // alone is enough, but blanks alone are not.
    return !m_manager->draftMessage().trimmed().isEmpty() || !m_manager->draftAttachments().isEmpty();
}

void NewRequestForm::send()
{
    // The coroutine is not awaited. The guarded pointer lets it see whether the form still exists
    // after its wait.
    sendDraft(QPointer<NewRequestForm>(this), m_manager, m_includeDiagnostics);
}

void NewRequestForm::setSending(bool sending)
{
    // Setting the same value again does nothing and does not refresh the button.
    if (m_sending == sending)
        return;
    m_sending = sending;
    updateSendButton();
}

void NewRequestForm::updateTexts()
{
    m_title->setText(kitText(QStringLiteral("Neues Anliegen"), QStringLiteral("New request")));
    m_introduction->setText(kitText(
        QStringLiteral("Ein Wunsch, eine Rückmeldung oder ein Fehler? Schreib mir – ich lese alles selbst. Meine "
                       "Antwort steht dann hier."),
        QStringLiteral("An idea, some feedback or a bug? Write to me – I read everything myself. My reply will show "
                       "up here.")));
    m_kinds->setAccessibleName(kitText(QStringLiteral("Worum geht es?"), QStringLiteral("What is it about?")));
    m_subject->setAccessibleName(kitText(QStringLiteral("Betreff"), QStringLiteral("Subject")));
    m_subject->setPlaceholderText(kitText(QStringLiteral("In ein paar Worten"), QStringLiteral("In a few words")));
    const QString emailTitle =
        kitText(QStringLiteral("E-Mail-Adresse (optional)"), QStringLiteral("Email address (optional)"));
    m_emailLabel->setText(emailTitle);
    m_email->setAccessibleName(emailTitle);
    m_email->setPlaceholderText(kitText(QStringLiteral("du@example.org"), QStringLiteral("you@example.org")));
    const QString diagnosticsTitle = kitText(QStringLiteral("App-Version, Systemversion und Einstellungen mitschicken"),
                                             QStringLiteral("Include app version, system version and settings"));
    m_diagnosticsBox->setAccessibleName(diagnosticsTitle);
    m_diagnosticsLabel->setText(diagnosticsTitle);
    m_diagnosticsButton->setText(
        kitText(QStringLiteral("Was wird mitgeschickt?"), QStringLiteral("What is included?")));
    m_privacy->setText(
        kitText(QStringLiteral("Ich verwende deine Angaben nur, um dir zu antworten und die App zu verbessern."),
                QStringLiteral("I only use what you send to reply to you and to improve the app.")));
}

void NewRequestForm::updateKinds()
{
    const QList<SupportKind> offered = kinds();
    QList<SegmentedControl::Segment> segments;
    // Stays -1, with no segment marked, only when there is no manager, because `kinds` always
    // includes the draft's kind.
    int current = -1;
    for (int i = 0; i < offered.size(); ++i) {
        segments.append({offered[i].symbol, offered[i].title});
        if (m_manager && offered[i] == m_manager->draftKind())
            current = i;
    }
    m_kinds->setSegments(segments);
    m_kinds->setCurrentIndex(current);
}

void NewRequestForm::updatePlaceholder()
{
    // Bug reports get a prompt about steps and expectations; every other kind gets the general
    // one.
    const bool bug = m_manager && m_manager->draftKind() == SupportKind::bug();
    m_message->setPlaceholder(
        bug ? kitText(QStringLiteral("Was hast du gemacht, was ist passiert, was hättest du erwartet?"),
                      QStringLiteral("What did you do, what happened, what did you expect?"))
            : kitText(QStringLiteral("Was wünschst du dir, was ist passiert?"),
                      QStringLiteral("What would you like, what happened?")));
}

void NewRequestForm::updateSubject()
{
    const QString draft = m_manager ? m_manager->draftSubject() : QString();
    // Writing only on a difference keeps the user's own edit, coming back through the manager,
    // from resetting the text and cursor.
    if (m_subject->text() != draft)
        m_subject->setText(draft);
}

void NewRequestForm::updateMessage()
{
    const QString draft = m_manager ? m_manager->draftMessage() : QString();
    if (m_message->editor()->toPlainText() != draft) {
        // The flag brackets the write so the editor's `textChanged` does not send the same text
        // back to the manager.
        m_syncing = true;
        m_message->editor()->setPlainText(draft);
        m_syncing = false;
    }
    // Runs on every call, whether or not the text changed.
    updatePlaceholder();
}

void NewRequestForm::updateEmail()
{
    const QString stored = m_manager ? m_manager->email() : QString();
    if (m_email->text() != stored)
        m_email->setText(stored);
    const bool valid = emailLooksValid();
    // An invalid address turns the note red and replaces the hint with the warning. The Send
    // button stays off through `canSend`.
    m_emailNote->setTone(valid ? Tone::Secondary : Tone::Red);
    m_emailNote->setText(
        valid ? kitText(QStringLiteral("Mit Adresse bekommst du meine Antwort zusätzlich per Mail. Ohne steht sie nur "
                                       "hier – du kannst sie auch später noch angeben."),
                        QStringLiteral("With an address you'll also get my reply by email. Without it, the reply only "
                                       "shows up here – you can add one later."))
              : kitText(QStringLiteral("Das sieht nicht nach einer E-Mail-Adresse aus."),
                        QStringLiteral("That doesn't look like an email address.")));
}

void NewRequestForm::updateDiagnostics()
{
    m_diagnosticsPanel->setVisible(m_showDiagnostics);
    // The text is fetched only while the panel is shown, and again on each showing.
    if (m_showDiagnostics && m_manager)
        m_diagnosticsText->setText(m_manager->diagnosticsText());
}

void NewRequestForm::updateProblem()
{
    const std::optional<QString> problem = m_manager ? m_manager->problem() : std::nullopt;
    m_problem->setText(problem.value_or(QString()));
    // A problem that is an empty string still shows the line; only no value hides it.
    m_problem->setVisible(problem.has_value());
}

void NewRequestForm::updateSendButton()
{
    // Updates the label and the enabled state together, so "Sending …" always appears on a
    // disabled button.
    m_send->setText(m_sending ? sendingTitle() : sendTitle());
    m_send->setEnabled(canSend());
}

bool NewRequestForm::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts to the release, not the press, and returns the base result, so the label still gets
    // the event.
    if (watched == m_diagnosticsLabel && event->type() == QEvent::MouseButtonRelease)
        m_diagnosticsBox->toggle();
    return QWidget::eventFilter(watched, event);
}

AttachmentTray::Binding NewRequestForm::draftBinding()
{
    // The getter returns an empty list and the setter does nothing once the manager is gone.
    return {[this] { return m_manager ? m_manager->draftAttachments() : QList<SupportUpload>{}; },
            [this](QList<SupportUpload> list) {
                if (m_manager)
                    m_manager->setDraftAttachments(std::move(list));
            }};
}

void NewRequestForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Now in its window: its stops after the sidebar's, in the order shown.
    FocusOrder::followLayout(this);
}

void NewRequestForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts only data the editor counts as attachments. Other drags are refused and never arrive
    // at `dropEvent`.
    if (AttachingTextEdit::holdsAttachments(event->mimeData()))
        event->acceptProposedAction();
}

void NewRequestForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (AttachingTextEdit::holdsAttachments(event->mimeData()))
        event->acceptProposedAction();
}

void NewRequestForm::dropEvent(QDropEvent* event)
{
    // Reached only after enter or move accepted the drag, so the data holds attachments.
    m_tray->handleDrop(event->mimeData());
    event->acceptProposedAction();
}
