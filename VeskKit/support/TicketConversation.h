#pragma once

#include "AttachmentTray.h"
#include "SupportTicket.h"
#include "SupportUpload.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ActionButton;
class ClampedLabel;
class EmailLine;
class IconLabel;
class MessageBubble;
class QScrollArea;
class QVBoxLayout;
class SupportManager;
class TextBox;
class ToneLabel;

// The support window's pane for one ticket: subject, number and status with
// the Done button; the messages, newest at the bottom; a note while nobody
// has answered; the reply editor with its attachments, the manager's last
// failure, the reply-address line and the Reply button. While it is on
// screen it marks the ticket's answers as seen. It keeps only what the user
// is writing: the reply, its files and whether it is being sent.
class TicketConversation : public QWidget {
    Q_OBJECT
public:
    TicketConversation(SupportManager* manager, const SupportTicket& ticket, QWidget* parent = nullptr);

    // A refreshed copy of the same ticket (the window makes a new
    // conversation for another one).
    void setTicket(const SupportTicket& ticket);
    const SupportTicket& ticket() const { return m_ticket; }

    QString reply() const;
    const QList<SupportUpload>& attachments() const { return m_attachments; }
    void setAttachments(QList<SupportUpload> attachments);
    bool sending() const { return m_sending; }
    void setSending(bool sending);
    bool canSend() const;

    void sendReply();
    void closeTicket();
    void openAttachment(const SupportAttachment& attachment);
    // After a reply went out: empties the editor when it still holds what was
    // sent, and drops the files that went with it.
    void clearSent(const QString& text, const QList<SupportUpload>& files);

    // The pieces, for tests.
    ClampedLabel* subjectLabel() const { return m_subject; }
    ToneLabel* statusLabel() const { return m_status; }
    ActionButton* doneButton() const { return m_done; }
    QList<MessageBubble*> bubbles() const { return m_bubbles; }
    ToneLabel* waitingNote() const { return m_waiting; }
    QScrollArea* messageList() const { return m_scroll; }
    TextBox* replyBox() const { return m_reply; }
    AttachmentTray* tray() const { return m_tray; }
    IconLabel* problemLine() const { return m_problem; }
    EmailLine* emailLine() const { return m_emailLine; }
    ActionButton* replyButton() const { return m_send; }

    // The pane fills the window's height whatever its width: its message
    // list takes what the wrapped lines below it leave.
    bool hasHeightForWidth() const override { return false; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateHeader();
    void updateMessages();
    void updateProblem();
    void updateReplyButton();
    void markSeen();
    void scrollToBottom(bool animated);
    AttachmentTray::Binding replyBinding();

    QPointer<SupportManager> m_manager;
    SupportTicket m_ticket;
    QList<SupportUpload> m_attachments;
    bool m_sending = false;

    ClampedLabel* m_subject = nullptr;
    ToneLabel* m_status = nullptr;
    ActionButton* m_done = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_messageColumn = nullptr;
    QList<MessageBubble*> m_bubbles;
    ToneLabel* m_waiting = nullptr;
    QWidget* m_replyArea = nullptr;
    TextBox* m_reply = nullptr;
    AttachmentTray* m_tray = nullptr;
    IconLabel* m_problem = nullptr;
    EmailLine* m_emailLine = nullptr;
    ActionButton* m_send = nullptr;
};
