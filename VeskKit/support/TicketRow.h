#pragma once

#include "SupportTicket.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>

class QPainter;
class QPalette;
class QStyle;

// One request in the support window's list: a dot while it has an unread
// answer, the subject (semibold then, at most two lines) and "#42 · Open".
// Not a widget: the list's delegate draws it into the row's rectangle, and
// the subject is laid out once per width.
class TicketRow {
public:
    // A row's text and dot keep this far from the list's edges.
    static constexpr int inset = 8;

    // What the rows of one list share: found once for the list, not per row.
    struct Look {
        Look(QColor accent, const QFont& baseFont);
        QColor accent;
        QFont subjectFont;
        QFont unreadSubjectFont;
        QFont detailFont;
        int subjectLineSpacing;
        int unreadLineSpacing;
        int detailHeight;
        // The words for open, answered and closed.
        QString statusWords[3];
    };

    TicketRow(const SupportTicket& ticket, bool unread, const Look& look);
    TicketRow(const SupportTicket& ticket, bool unread, QColor accent, const QFont& baseFont);

    // The word shown for a ticket's status: "answered" and "closed" (exactly
    // so) have their own, every other status is open.
    static QString statusText(const QString& status);

    const SupportTicket& ticket() const { return m_ticket; }
    bool unread() const { return m_unread; }
    QString detailText() const { return m_detail; }
    QFont subjectFont() const { return m_subjectFont; }
    // The dot's colour: the accent when unread, clear otherwise.
    QColor dotColor() const;

    // The subject's lines in a row of this width.
    QStringList subjectLines(int rowWidth) const;
    // How many they are, mostly without laying the subject out.
    int subjectLineCount(int rowWidth) const;
    int heightForWidth(int rowWidth) const;

    // Where the pieces go in a row's rectangle.
    QRect contentsRect(const QRect& row) const;
    QRect dotRect(const QRect& row) const;
    QRect subjectRect(const QRect& row) const;
    QRect detailRect(const QRect& row) const;

    // Draws the row in the list's palette and style.
    void paint(QPainter& painter, const QRect& row, const QPalette& palette, const QStyle& style) const;

private:
    int textWidth(int rowWidth) const;

    SupportTicket m_ticket;
    bool m_unread;
    QColor m_accent;
    QFont m_subjectFont;
    QFont m_detailFont;
    QString m_detail;
    int m_lineSpacing;  // the subject font's
    int m_detailHeight;
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
    mutable qreal m_naturalWidth = -1;  // the subject on one line; -1: not measured yet
};
