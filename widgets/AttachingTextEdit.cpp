/*
 * Routes attachment data away from the text. holdsAttachments() decides what counts as an
 * attachment: drags, drops and pastes that hold attachments go to the owner's handlers, and
 * everything else falls through to QPlainTextEdit. The drag overrides act only while a drop
 * handler is set, and the paste overrides only while a paste handler is set.
 */
#include "AttachingTextEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

AttachingTextEdit::AttachingTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{}

bool AttachingTextEdit::holdsAttachments(const QMimeData* data)
{
    if (!data)
        return false;
    if (data->hasUrls()) {
        // One local file is enough; remote URLs alone fall through to the image check.
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                return true;
    }
    return data->hasImage();
}

void AttachingTextEdit::setDropHandler(std::function<void(const QMimeData*)> handler)
{
    m_drop = std::move(handler);
}

void AttachingTextEdit::setPasteHandler(std::function<void()> handler)
{
    m_paste = std::move(handler);
}

bool AttachingTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // Reporting true keeps paste enabled for a clipboard that holds only attachments.
    if (m_paste && holdsAttachments(source))
        return true;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

// Paste (keyboard, context menu) ends up here; drops with attachments never
// do, dropEvent() takes them first.
void AttachingTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (m_paste && holdsAttachments(source)) {
        // The handler is passed nothing; source is not forwarded.
        m_paste();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void AttachingTextEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_drop && holdsAttachments(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void AttachingTextEdit::dragMoveEvent(QDragMoveEvent* event)
{
    // This must agree with dragEnterEvent(), or the drop would be refused while the pointer moves.
    if (m_drop && holdsAttachments(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void AttachingTextEdit::dropEvent(QDropEvent* event)
{
    if (m_drop && holdsAttachments(event->mimeData())) {
        m_drop(event->mimeData());
        event->acceptProposedAction();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}
