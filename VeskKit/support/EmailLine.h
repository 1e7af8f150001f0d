#pragma once

#include "SupportTicket.h"

#include <QPointer>
#include <QWidget>

class ActionButton;
class QLineEdit;
class TextField;
class QStackedLayout;
class SupportManager;
class ToneLabel;

// The conversation's line about the ticket's reply address: whether answers
// also go out by e-mail, and a row to add, change or remove the address.
// The address belongs to the ticket on the server; the line changes it only
// through the manager and shows what the ticket it is given holds.
class EmailLine : public QWidget {
    Q_OBJECT
public:
    EmailLine(SupportManager* manager, const SupportTicket& ticket, QWidget* parent = nullptr);

    // The conversation's current copy of the ticket.
    void setTicket(const SupportTicket& ticket);
    const SupportTicket& ticket() const { return m_ticket; }

    void beginEditing();
    // Asks for the address as typed (the manager trims blanks and tabs).
    void save();
    // Asks for no more e-mails for the ticket.
    void stopEmails();
    void cancel();

    bool editing() const { return m_editing; }
    QString address() const;
    bool saving() const { return m_saving; }
    void setEditing(bool editing);
    void setSaving(bool saving);

    ToneLabel* sentence() const { return m_sentence; }
    ActionButton* linkButton() const { return m_link; }
    QLineEdit* addressField() const;
    ActionButton* saveButton() const { return m_save; }
    ActionButton* removeButton() const { return m_remove; }
    ActionButton* cancelButton() const { return m_cancel; }

private:
    void change(const QString& address);
    void refresh();

    QPointer<SupportManager> m_manager;
    SupportTicket m_ticket;
    bool m_editing = false;
    bool m_saving = false;

    QStackedLayout* m_stack;
    QWidget* m_display;
    ToneLabel* m_sentence;
    ActionButton* m_link;
    QWidget* m_editRow;
    TextField* m_field;
    QWidget* m_buttons;
    ActionButton* m_save;
    ActionButton* m_remove;
    ActionButton* m_cancel;
};
