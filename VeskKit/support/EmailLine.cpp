/*
 * Shows under a ticket where replies go, and lets the user change that address. A stacked layout
 * swaps between a display row (the sentence and a link) and an edit row (the field and its Save,
 * No more emails and Cancel buttons). Both saving and stopping go through changeAddress, a
 * coroutine that asks the manager to change the ticket's address. While it runs, m_saving disables
 * the buttons, and a success returns the line to display. refresh() recomputes every text and
 * state from m_ticket, m_editing and m_saving; the host passes updated tickets through setTicket.
 */
#include "EmailLine.h"

#include "ActionButton.h"
#include "DeskTexts.h"
#include "FlowLayout.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "SupportManager.h"
#include "SupportStyle.h"
#include "TextField.h"
#include "ToneLabel.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedLayout>

using PaletteStyle::TextStyle;

namespace {

// One change of the address; the view's own state only while it is there.
QCoro::Task<> changeAddress(QPointer<EmailLine> line, QPointer<SupportManager> manager, SupportTicket ticket,
                            QString address)
{
    // Without a manager there is nothing to change. The line may be closed during the wait, so it
    // is checked through its guarded pointer before and after. A failure keeps the edit row open
    // with the typed address, and the saving state is cleared either way.
    if (!manager)
        co_return;
    if (line)
        line->setSaving(true);
    // The ticket was copied when the change started, so it refers to the ticket as it was then,
    // even if setTicket runs meanwhile.
    QCoro::Task<bool> changing = manager->changeEmail(ticket, address);
    const bool changed = co_await changing;
    if (line) {
        if (changed)
            line->setEditing(false);
        line->setSaving(false);
    }
}

// Buttons are made without text; refresh() sets the texts so that they follow the language.
ActionButton* smallButton(const QString& name, QWidget* parent)
{
    auto* button = new ActionButton(QString(), ActionButton::Kind::Standard, ActionButton::Size::Small, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

EmailLine::EmailLine(SupportManager* manager, const SupportTicket& ticket, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_ticket(ticket)
    , m_stack(new QStackedLayout(this))
    , m_display(new QWidget(this))
    , m_sentence(new ToneLabel(QString(), PaletteStyle::Tone::Secondary, m_display))
    , m_link(new ActionButton(QString(), ActionButton::Kind::Link, ActionButton::Size::Regular, m_display))
    , m_editRow(new QWidget(this))
    , m_field(new TextField(m_editRow))
    , m_buttons(new QWidget(m_editRow))
    , m_save(smallButton(QStringLiteral("saveEmail"), m_buttons))
    , m_remove(smallButton(QStringLiteral("stopEmails"), m_buttons))
    , m_cancel(smallButton(QStringLiteral("cancelEmail"), m_buttons))
{
    auto* display = new QHBoxLayout(m_display);
    display->setContentsMargins(0, 0, 0, 0);
    display->setSpacing(6);
    m_sentence->setObjectName(QStringLiteral("emailSentence"));
    m_sentence->setFont(PaletteStyle::font(TextStyle::Caption));
    // Onto a second line where the row is narrow, rather than losing its end.
    m_sentence->setWordWrap(true);
    display->addWidget(m_sentence, 0, Qt::AlignVCenter);
    m_link->setObjectName(QStringLiteral("emailLink"));
    m_link->setTextSize(10);
    connect(m_link, &QAbstractButton::clicked, this, &EmailLine::beginEditing);
    display->addWidget(m_link, 0, Qt::AlignVCenter);
    display->addStretch(1);

    // The field takes what the buttons leave of the line, 220 at least while
    // the line has that; where it has not, the buttons go below it.
    auto* edit = new FlowLayout(m_editRow, 6, 6);
    m_field->setObjectName(QStringLiteral("emailField"));
    m_field->setPreferredWidth(220);
    m_field->setMinimumHeight(22);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field->setFont(PaletteStyle::font(TextStyle::Caption));
    // Each keystroke re-runs refresh(), so Save turns on as soon as the field holds more than
    // blanks.
    connect(m_field, &QLineEdit::textChanged, this, &EmailLine::refresh);
    // Return sends whatever the field holds, also while a change runs.
    connect(m_field, &QLineEdit::returnPressed, this, &EmailLine::save);
    edit->addWidget(m_field);
    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(6);
    connect(m_save, &QAbstractButton::clicked, this, &EmailLine::save);
    buttons->addWidget(m_save);
    connect(m_remove, &QAbstractButton::clicked, this, &EmailLine::stopEmails);
    buttons->addWidget(m_remove);
    connect(m_cancel, &QAbstractButton::clicked, this, &EmailLine::cancel);
    buttons->addWidget(m_cancel);
    // The three buttons move as one item in the flow, either beside the field or below it.
    m_buttons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    edit->addWidget(m_buttons);

    m_stack->addWidget(m_display);
    m_stack->addWidget(m_editRow);
    // Sets all texts and shows the display row, since editing starts off.
    refresh();
}

void EmailLine::setTicket(const SupportTicket& ticket)
{
    m_ticket = ticket;
    refresh();
}

QString EmailLine::address() const
{
    return m_field->text();
}

QLineEdit* EmailLine::addressField() const
{
    return m_field;
}

// Prefills the field with the ticket's address, else the address the manager remembers, else
// nothing when there is no manager.
void EmailLine::beginEditing()
{
    const QString remembered = m_manager ? m_manager->email() : QString();
    m_field->setText(!m_ticket.email.isEmpty() ? m_ticket.email : remembered);
    setEditing(true);
    m_field->setFocus();
}

void EmailLine::save()
{
    change(m_field->text());
}

// Sends an empty address through the same path as Save. The button is shown only while the ticket
// has an address.
void EmailLine::stopEmails()
{
    change(QString());
}

// The typed text stays in the field, but the next beginEditing overwrites it.
void EmailLine::cancel()
{
    setEditing(false);
}

// The coroutine is started and not awaited, so several changes can run at once, for example Return
// pressed during a save.
void EmailLine::change(const QString& address)
{
    changeAddress(QPointer<EmailLine>(this), m_manager, m_ticket, address);
}

void EmailLine::setEditing(bool editing)
{
    m_editing = editing;
    refresh();
}

void EmailLine::setSaving(bool saving)
{
    m_saving = saving;
    refresh();
}

// Every text is set again on each call, so a change of language shows on the next refresh. Save is
// off while saving or when the trimmed field is empty, so "   " leaves it off. The stop button
// appears only while the ticket has an address.
void EmailLine::refresh()
{
    const bool hasAddress = !m_ticket.email.isEmpty();
    m_sentence->setText(hasAddress ? repliesAlsoSentText(m_ticket.email)
                                   : kitText(QStringLiteral("Ohne E-Mail-Adresse stehen Antworten nur hier."),
                                             QStringLiteral("Without an email address, replies only show up here.")));
    m_sentence->setToolTip(SupportStyle::plainToolTip(m_sentence->text()));
    m_link->setText(hasAddress
                        ? kitText(QStringLiteral("Ändern …"), QStringLiteral("Change …"))
                        : kitText(QStringLiteral("E-Mail-Adresse angeben …"), QStringLiteral("Add email address …")));
    m_field->setAccessibleName(
        kitText(QStringLiteral("E-Mail-Adresse (optional)"), QStringLiteral("Email address (optional)")));
    m_field->setPlaceholderText(kitText(QStringLiteral("du@example.org"), QStringLiteral("you@example.org")));
    m_save->setText(kitText(QStringLiteral("Speichern"), QStringLiteral("Save")));
    m_remove->setText(kitText(QStringLiteral("Keine Mails mehr"), QStringLiteral("No more emails")));
    m_cancel->setText(kitText(QStringLiteral("Abbrechen"), QStringLiteral("Cancel")));
    m_save->setEnabled(!m_saving && !SupportManager::trimmedOfBlanks(m_field->text()).isEmpty());
    m_remove->setVisible(hasAddress);
    m_remove->setEnabled(!m_saving);
    m_stack->setCurrentWidget(m_editing ? m_editRow : m_display);
}
