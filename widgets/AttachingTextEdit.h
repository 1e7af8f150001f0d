#pragma once

#include <QPlainTextEdit>

#include <functional>

class QMimeData;

// A plain-text editor next to an attachment tray: files and images dropped on
// it, or pasted into it, are handed to its owner instead of going into the
// text as paths or being refused; text still drops and pastes as text.
// Nothing typed or pasted is ever read as markup.
class AttachingTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit AttachingTextEdit(QWidget* parent = nullptr);

    // Whether data holds something to attach: local files, or else an image.
    static bool holdsAttachments(const QMimeData* data);

    // A drop with attachments; the drop counts as taken whatever it holds.
    void setDropHandler(std::function<void(const QMimeData*)> handler);
    // A paste while the clipboard holds attachments.
    void setPasteHandler(std::function<void()> handler);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<void(const QMimeData*)> m_drop;
    std::function<void()> m_paste;
};
