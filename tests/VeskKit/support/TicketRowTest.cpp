#include "ClampedLabel.h"
#include "support/TicketRow.h"

#include <QApplication>

#include <gtest/gtest.h>

// A row's height comes mostly from the subject's one-line width, without
// laying it out: at every width it must give as many lines as the layout
// that draws the subject.
TEST(TicketRowLines, CountWithoutLayoutIsTheLayoutsCount)
{
    const QStringList subjects = {
        QString(),
        QStringLiteral("Frage"),
        QStringLiteral("Frage 12 zur Lizenz"),
        QStringLiteral("Der Tunnel „Büro 3“ verbindet sich nach dem Aufwachen nicht mehr von selbst"),
        QStringLiteral("Endet mit Leerzeichen, die am Zeilenende keinen Platz brauchen      "),
        QStringLiteral("Zeilen\numbrüche\u2028zählen als Leerzeichen"),
        QStringLiteral("EinWortOhneEndeDasNurIrgendwoUmbrechenKannWeilEsKeineLückeHat"),
        QStringLiteral("ff fi fl ffi — „Anführung“ … kursiv wirkt auf die Überhänge"),
    };
    const QFont base = QApplication::font();
    for (const bool unread : {false, true}) {
        for (const QString& subject : subjects) {
            SupportTicket ticket;
            ticket.subject = subject;
            ticket.number = 7;
            const TicketRow row(ticket, unread, Qt::blue, base);
            // Asked first at every width, as the list asks for heights before
            // anything is drawn; then against the layout at the same width.
            for (int rowWidth = 40; rowWidth <= 420; ++rowWidth) {
                SCOPED_TRACE(subject.toStdString() + " at " + std::to_string(rowWidth));
                const TicketRow fresh(ticket, unread, Qt::blue, base);
                const int counted = fresh.subjectLineCount(rowWidth);
                const int textWidth = row.subjectRect(QRect(0, 0, rowWidth, 100)).width();
                const QStringList laidOut = ClampedLabel::clampedLines(subject, row.subjectFont(), textWidth, 2);
                ASSERT_EQ(counted, std::max<int>(1, laidOut.size()));
                ASSERT_EQ(row.subjectLines(rowWidth), laidOut);
            }
        }
    }
}
