#pragma once

#include "SupportTicket.h"

#include <QColor>
#include <QWidget>

class ClampedLabel;
class ToneLabel;

// One request in the support window's list: a dot while it has an unread
// answer, the subject (semibold then, at most two lines) and "#42 · Open".
class TicketRow : public QWidget {
    Q_OBJECT
public:
    TicketRow(const SupportTicket& ticket, bool unread, QColor accent, QWidget* parent = nullptr);

    // The word shown for a ticket's status: "answered" and "closed" (exactly
    // so) have their own, every other status is open.
    static QString statusText(const QString& status);

    const SupportTicket& ticket() const { return m_ticket; }
    bool unread() const { return m_unread; }
    ClampedLabel* subjectLabel() const { return m_subject; }
    ToneLabel* detailLabel() const { return m_detail; }
    // The dot's colour: the accent when unread, clear otherwise.
    QColor dotColor() const;
    // Where the dot is drawn.
    QRect dotRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SupportTicket m_ticket;
    bool m_unread;
    QColor m_accent;
    ClampedLabel* m_subject;
    ToneLabel* m_detail;
};
