/*
 * Builds the pane for one ticket: a header, a scrolling column of message bubbles, and a reply
 * area. Replying, closing and opening attachments run as coroutine tasks. These hold QPointers to
 * the manager, and for replies to the pane, so results arriving after either is gone are dropped.
 * The reply's files live in m_attachments, which the AttachmentTray reads and writes through
 * replyBinding. m_sending and the text decide whether Reply is enabled. setTicket and showing the
 * pane drive markSeen and the deferred scroll to the newest message.
 */
#include "TicketConversation.h"

#include "ActionButton.h"
#include "AttachingTextEdit.h"
#include "ClampedLabel.h"
#include "Divider.h"
#include "EmailLine.h"
#include "FocusOrder.h"
#include "IconLabel.h"
#include "KitLanguage.h"
#include "MessageBubble.h"
#include "PaletteStyle.h"
#include "SupportManager.h"
#include "SupportStyle.h"
#include "TextBox.h"
#include "TicketRow.h"
#include "ToneLabel.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using PaletteStyle::TextStyle;
using Tone = PaletteStyle::Tone;

namespace {

// The status text is compared with this to hide Done and the waiting note on closed tickets.
const QString closedStatus = QStringLiteral("closed");

// The ticket, text and files are taken by value so they outlive the caller across the suspension.
// Both pointers are checked again after the await, since the pane may have been destroyed
// meanwhile.
QCoro::Task<> sendReplyTask(QPointer<TicketConversation> view, QPointer<SupportManager> manager, SupportTicket ticket,
                            QString text, QList<SupportUpload> files)
{
    if (!manager)
        co_return;
    // While sending, canSend is false, so neither the button nor the shortcut can start a second
    // send.
    if (view)
        view->setSending(true);
    QCoro::Task<bool> replying = manager->reply(ticket, text, files);
    const bool sent = co_await replying;
    if (view) {
        // On failure the text and files stay for another try. The sending flag is cleared either
        // way.
        if (sent)
            view->clearSent(text, files);
        view->setSending(false);
    }
}

// closeTicket and openAttachment start these without awaiting them. A missing manager makes them
// return at once.
QCoro::Task<> closeTask(QPointer<SupportManager> manager, SupportTicket ticket)
{
    if (!manager)
        co_return;
    QCoro::Task<> closing = manager->close(ticket);
    co_await closing;
}

QCoro::Task<> openTask(QPointer<SupportManager> manager, SupportAttachment attachment, SupportTicket ticket)
{
    if (!manager)
        co_return;
    QCoro::Task<> opening = manager->openAttachment(attachment, ticket);
    co_await opening;
}

}  // namespace

TicketConversation::TicketConversation(SupportManager* manager, const SupportTicket& ticket, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_ticket(ticket)
{
    setObjectName(QStringLiteral("ticketConversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_subject = new ClampedLabel(2, Tone::Primary, this);
    m_subject->setObjectName(QStringLiteral("conversationSubject"));
    m_subject->setFont(PaletteStyle::font(TextStyle::Title3, QFont::DemiBold));
    titles->addWidget(m_subject);
    m_status = new ToneLabel(QString(), Tone::Secondary, this);
    m_status->setObjectName(QStringLiteral("conversationStatus"));
    m_status->setFont(PaletteStyle::font(TextStyle::Callout));
    titles->addWidget(m_status);
    header->addLayout(titles, 1);
    m_done = new ActionButton(QString(), ActionButton::Kind::Standard, ActionButton::Size::Regular, this);
    m_done->setObjectName(QStringLiteral("done"));
    connect(m_done, &QAbstractButton::clicked, this, &TicketConversation::closeTicket);
    header->addWidget(m_done, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new Divider(this));

    // Messages.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("messageList"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setBackgroundRole(QPalette::Base);
    // The attachment links in it are the Tab stops; the list scrolls to them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget;
    list->setBackgroundRole(QPalette::Base);
    list->setAutoFillBackground(true);
    m_messageColumn = new QVBoxLayout(list);
    m_messageColumn->setContentsMargins(20, 20, 20, 20);
    m_messageColumn->setSpacing(12);
    m_waiting = new ToneLabel(QString(), Tone::Secondary, list);
    m_waiting->setObjectName(QStringLiteral("waitingNote"));
    m_waiting->setFont(PaletteStyle::font(TextStyle::Callout));
    m_waiting->setContentsMargins(0, 4, 0, 0);
    m_messageColumn->addWidget(m_waiting);
    m_messageColumn->addStretch(1);
    m_scroll->setWidget(list);
    column->addWidget(m_scroll, 1);
    column->addWidget(new Divider(this));

    // Reply area: also the drop target for files and images.
    m_replyArea = new QWidget(this);
    m_replyArea->setObjectName(QStringLiteral("replyArea"));
    m_replyArea->setAcceptDrops(true);
    // The reply area's drag and drop events are handled in eventFilter below.
    m_replyArea->installEventFilter(this);
    auto* reply = new QVBoxLayout(m_replyArea);
    reply->setContentsMargins(14, 14, 14, 14);
    reply->setSpacing(8);
    m_reply = new TextBox(m_replyArea);
    m_reply->setObjectName(QStringLiteral("replyBox"));
    m_reply->setFixedHeight(76);
    connect(m_reply->editor(), &QPlainTextEdit::textChanged, this, &TicketConversation::updateReplyButton);
    reply->addWidget(m_reply);
    // The tray keeps no list of its own; it reads and writes m_attachments through replyBinding.
    m_tray = new AttachmentTray(replyBinding(), false, m_replyArea);
    reply->addWidget(m_tray);
    // Files dropped or pasted into the editor go to the tray and become attachments instead of
    // text.
    m_reply->editor()->setDropHandler([this](const QMimeData* data) { m_tray->handleDrop(data); });
    m_reply->editor()->setPasteHandler([this] { m_tray->paste(); });
    m_problem = new IconLabel(QStringLiteral("exclamationmark.triangle"), QString(), Tone::Red, 12, m_replyArea);
    m_problem->setObjectName(QStringLiteral("problem"));
    reply->addWidget(m_problem);
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    m_emailLine = new EmailLine(manager, ticket, m_replyArea);
    bottom->addWidget(m_emailLine, 1, Qt::AlignVCenter);
    m_send = new ActionButton(QString(), ActionButton::Kind::Prominent, ActionButton::Size::Regular, m_replyArea);
    m_send->setObjectName(QStringLiteral("reply"));
    connect(m_send, &QAbstractButton::clicked, this, &TicketConversation::sendReply);
    bottom->addWidget(m_send, 0, Qt::AlignVCenter);
    reply->addLayout(bottom);
    column->addWidget(m_replyArea);

    // The shortcut bypasses the disabled button, so it checks canSend itself.
    SupportStyle::addSendShortcut(this, [this] {
        if (canSend())
            sendReply();
    });
    m_tray->answerPasteIn(this);

    // Without a manager no connection is made and the problem line stays hidden.
    if (m_manager)
        connect(m_manager, &SupportManager::problemChanged, this, &TicketConversation::updateProblem);
    updateHeader();
    updateMessages();
    updateProblem();
    updateReplyButton();
}

AttachmentTray::Binding TicketConversation::replyBinding()
{
    // The getter hands out a copy. The setter goes through setAttachments, so the tray reloads and
    // the Reply button updates.
    return {[this] { return m_attachments; }, [this](QList<SupportUpload> list) { setAttachments(std::move(list)); }};
}

void TicketConversation::setTicket(const SupportTicket& ticket)
{
    // An equal ticket changes nothing, so no bubbles are rebuilt.
    if (ticket == m_ticket)
        return;
    // Only a change in message count marks the ticket seen and animates the scroll. For example,
    // going from 3 to 4 messages while visible does both; an edited message with the same count is
    // redrawn without scrolling.
    const qsizetype before = m_ticket.messages.size();
    m_ticket = ticket;
    m_emailLine->setTicket(ticket);
    updateHeader();
    updateMessages();
    if (ticket.messages.size() != before && isVisible()) {
        markSeen();
        scrollToBottom(true);
    }
}

QString TicketConversation::reply() const
{
    return m_reply->editor()->toPlainText();
}

void TicketConversation::setAttachments(QList<SupportUpload> attachments)
{
    m_attachments = std::move(attachments);
    m_tray->reload();
    updateReplyButton();
}

void TicketConversation::setSending(bool sending)
{
    m_sending = sending;
    updateReplyButton();
}

bool TicketConversation::canSend() const
{
    // Whitespace alone does not count: "  \n" with no files gives false. One file with an empty
    // text gives true.
    return !m_sending && (!reply().trimmed().isEmpty() || !m_attachments.isEmpty());
}

void TicketConversation::sendReply()
{
    // The text and attachments are copied now; clearSent later compares the editor against these
    // copies.
    sendReplyTask(QPointer<TicketConversation>(this), m_manager, m_ticket, reply(), m_attachments);
}

void TicketConversation::clearSent(const QString& text, const QList<SupportUpload>& files)
{
    // Only what went out is cleared; what was typed or attached since stays.
    if (reply() == text)
        m_reply->editor()->clear();
    QList<SupportUpload> left = m_attachments;
    // Any upload whose id matches a sent one is dropped. For example, with A and B sent and C
    // added meanwhile, only C is left.
    left.removeIf([&](const SupportUpload& upload) {
        return std::any_of(files.begin(), files.end(), [&](const SupportUpload& sent) { return sent.id == upload.id; });
    });
    // When nothing was dropped, the tray is not reloaded.
    if (left.size() != m_attachments.size())
        setAttachments(left);
}

void TicketConversation::closeTicket()
{
    closeTask(m_manager, m_ticket);
}

void TicketConversation::openAttachment(const SupportAttachment& attachment)
{
    openTask(m_manager, attachment, m_ticket);
}

void TicketConversation::updateHeader()
{
    m_subject->setText(m_ticket.subject);
    // For example, number 42 gives "#42 · " followed by the status text.
    m_status->setText(QStringLiteral("#") + QString::number(m_ticket.number) + QStringLiteral(" · ")
                      + TicketRow::statusText(m_ticket.status));
    m_done->setText(kitText(QStringLiteral("Erledigt"), QStringLiteral("Done")));
    m_done->setToolTip(kitText(
        QStringLiteral("Dein Anliegen ist erledigt – du kannst es mit einer neuen Nachricht jederzeit wieder öffnen."),
        QStringLiteral("Your request is done – a new message reopens it at any time.")));
    m_done->setVisible(m_ticket.status != closedStatus);
    m_reply->setPlaceholder(kitText(QStringLiteral("Deine Antwort"), QStringLiteral("Your reply")));
    m_send->setText(kitText(QStringLiteral("Antworten"), QStringLiteral("Reply")));
}

void TicketConversation::updateMessages()
{
    // Bubbles are compared with the messages position by position. Any difference rebuilds them
    // all.
    bool same = m_bubbles.size() == m_ticket.messages.size();
    for (qsizetype i = 0; same && i < m_bubbles.size(); ++i)
        same = m_bubbles[i]->message() == m_ticket.messages[i];
    if (!same) {
        // Each bubble leaves the layout and is hidden at once, so it cannot show until deleteLater
        // frees it in the event loop.
        for (MessageBubble* bubble : std::as_const(m_bubbles)) {
            m_messageColumn->removeWidget(bubble);
            bubble->hide();
            bubble->deleteLater();
        }
        m_bubbles.clear();
        QPointer<TicketConversation> self(this);
        int index = 0;
        for (const SupportMessage& message : m_ticket.messages) {
            auto* bubble = new MessageBubble(
                message,
                [self](const SupportAttachment& attachment) {
                    if (self)
                        self->openAttachment(attachment);
                },
                m_scroll->widget());
            // Inserting at 0, 1, … keeps the bubbles above the waiting note and the trailing
            // stretch.
            m_messageColumn->insertWidget(index++, bubble);
            m_bubbles.append(bubble);
        }
        // The bubbles' links between the header and the reply, not after it.
        FocusOrder::followLayout(this);
    }
    const bool anyStaff = std::any_of(m_ticket.messages.begin(), m_ticket.messages.end(),
                                      [](const SupportMessage& m) { return m.fromStaff; });
    m_waiting->setText(kitText(QStringLiteral("Ich melde mich, so schnell ich kann."),
                               QStringLiteral("I'll get back to you as soon as I can.")));
    // The note shows only while no staff message exists and the ticket is open.
    m_waiting->setVisible(!anyStaff && m_ticket.status != closedStatus);
}

void TicketConversation::updateProblem()
{
    // No manager or no problem both clear and hide the line.
    const std::optional<QString> problem = m_manager ? m_manager->problem() : std::nullopt;
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
}

void TicketConversation::updateReplyButton()
{
    m_send->setEnabled(canSend());
}

void TicketConversation::markSeen()
{
    if (m_manager)
        m_manager->markSeen(m_ticket);
}

void TicketConversation::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Now in its window: its stops after the sidebar's.
    FocusOrder::followLayout(this);
    // This runs on every show, so returning to the pane marks any new answers as seen.
    markSeen();
    scrollToBottom(false);
}

void TicketConversation::scrollToBottom(bool animated)
{
    // With no messages there is nothing to scroll to.
    if (m_ticket.messages.isEmpty())
        return;
    // Once the new bubbles are laid out.
    QPointer<TicketConversation> self(this);
    // A zero timer runs after the current events. The pane may be gone by then, hence the check.
    QTimer::singleShot(0, this, [self, animated] {
        if (!self)
            return;
        // Lay the new bubbles out now, so the scroll range is the final one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        self->m_messageColumn->activate();
        // The second flush handles layout requests that activating the column may itself post to
        // the scroll area.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* bar = self->m_scroll->verticalScrollBar();
        if (!animated) {
            bar->setValue(bar->maximum());
            return;
        }
        // The animation is parented to the pane and deletes itself when finished. It moves the bar
        // from its current value to the maximum over 250 ms.
        auto* animation = new QPropertyAnimation(bar, "value", self);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

bool TicketConversation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_replyArea) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Drags carrying nothing attachable are not accepted, so the cursor shows no drop.
            // Both cases are consumed, so the children never see them.
            if (AttachingTextEdit::holdsAttachments(drag->mimeData()))
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The tray decides what it takes from the drop.
            m_tray->handleDrop(drop->mimeData());
            drop->acceptProposedAction();
            return true;
        }
        default:
            break;
        }
    }
    // All other events and watched objects take the default path.
    return QWidget::eventFilter(watched, event);
}
