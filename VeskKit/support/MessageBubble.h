#pragma once

#include "SupportMessage.h"

#include <QFont>
#include <QList>
#include <QWidget>

#include <functional>

class ActionButton;
class RoundedPanel;
class SelectableText;
class ToneLabel;

// One message of a ticket: staff messages at the left, the user's at the
// right, neither nearer than 60 pixels to the other edge. The sender and the
// time on top, the text as received (selectable, never read as markup, no
// links), then a link per attached file.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(const SupportAttachment&)>;

    MessageBubble(const SupportMessage& message, Open open, QWidget* parent = nullptr);

    const SupportMessage& message() const { return m_message; }
    ToneLabel* header() const { return m_header; }
    SelectableText* textView() const { return m_text; }
    QList<ActionButton*> attachmentLinks() const { return m_links; }
    RoundedPanel* panel() const { return m_panel; }

    // "4. März 2025, 10:11": the date with the abbreviated month and the time
    // in hours and minutes, in the system's locale and time zone.
    static QString dateText(const QDateTime& date);
    // A byte count as the desktop's file sizes are written (1000 bytes per kB).
    static QString sizeText(qint64 bytes);
    // "photo" for image types (case-sensitive "image/"), else "paperclip".
    static QString symbolFor(const SupportAttachment& attachment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int panelWidth(int width) const;
    int idealPanelWidth() const;

    SupportMessage m_message;
    RoundedPanel* m_panel;
    ToneLabel* m_header;
    SelectableText* m_text = nullptr;
    QList<ActionButton*> m_links;
    // The text's widest line, in the font it was measured in: the layouts
    // ask for the bubble's width many times, the text does not change.
    mutable int m_textWidth = -1;
    mutable QFont m_textWidthFont;
};
