#include "TicketRow.h"

#include "ClampedLabel.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "ToneLabel.h"

#include <QHash>
#include <QPainter>
#include <QStyle>

using PaletteStyle::TextStyle;

namespace {

constexpr int dotSize = 7;
constexpr int spacing = 6;      // from the dot to the texts
constexpr int verticalPad = 3;  // above the subject, below the detail
constexpr int lineGap = 2;      // between subject and detail
constexpr int maxSubjectLines = 2;
// Where the subject's one-line width comes this close to the room, the line
// breaking decides (it also counts the last glyph's overhang).
constexpr qreal nearTheEdge = 4;

// The height a one-line label takes in a font, as the labels of the panel
// have it; the same for every row, so it is asked once per font.
int labelLineHeight(const QFont& font)
{
    static QHash<QString, int> heights;
    const QString key = font.key();
    const auto known = heights.constFind(key);
    if (known != heights.constEnd())
        return *known;
    ToneLabel probe(QStringLiteral("#1 · Open"));
    probe.setFont(font);
    const int height = probe.sizeHint().height();
    heights.insert(key, height);
    return height;
}

// Open, answered, closed: "answered" and "closed" (exactly so) have their
// own word, every other status is open.
int stateIndex(const QString& status)
{
    if (status == QLatin1String("answered"))
        return 1;
    if (status == QLatin1String("closed"))
        return 2;
    return 0;
}

}  // namespace

QString TicketRow::statusText(const QString& status)
{
    switch (stateIndex(status)) {
    case 1:
        return kitText(QStringLiteral("Beantwortet"), QStringLiteral("Answered"));
    case 2:
        return kitText(QStringLiteral("Erledigt"), QStringLiteral("Done"));
    default:
        return kitText(QStringLiteral("Offen"), QStringLiteral("Open"));
    }
}

TicketRow::Look::Look(QColor accent, const QFont& baseFont)
    : accent(accent)
    , subjectFont(PaletteStyle::font(TextStyle::Body, QFont::Normal).resolve(baseFont))
    , unreadSubjectFont(PaletteStyle::font(TextStyle::Body, QFont::DemiBold).resolve(baseFont))
    , detailFont(PaletteStyle::font(TextStyle::Caption).resolve(baseFont))
    , subjectLineSpacing(QFontMetrics(subjectFont).lineSpacing())
    , unreadLineSpacing(QFontMetrics(unreadSubjectFont).lineSpacing())
    , detailHeight(labelLineHeight(detailFont))
    , statusWords{statusText(QStringLiteral("open")), statusText(QStringLiteral("answered")),
                  statusText(QStringLiteral("closed"))}
{}

TicketRow::TicketRow(const SupportTicket& ticket, bool unread, const Look& look)
    : m_ticket(ticket)
    , m_unread(unread)
    , m_accent(look.accent)
    , m_subjectFont(unread ? look.unreadSubjectFont : look.subjectFont)
    , m_detailFont(look.detailFont)
    , m_detail(QStringLiteral("#") + QString::number(ticket.number) + QStringLiteral(" · ")
               + look.statusWords[stateIndex(ticket.status)])
    , m_lineSpacing(unread ? look.unreadLineSpacing : look.subjectLineSpacing)
    , m_detailHeight(look.detailHeight)
{}

TicketRow::TicketRow(const SupportTicket& ticket, bool unread, QColor accent, const QFont& baseFont)
    : TicketRow(ticket, unread, Look(accent, baseFont))
{}

QColor TicketRow::dotColor() const
{
    return m_unread ? m_accent : QColor(Qt::transparent);
}

int TicketRow::textWidth(int rowWidth) const
{
    return rowWidth - 2 * inset - dotSize - spacing;
}

QStringList TicketRow::subjectLines(int rowWidth) const
{
    const int width = std::max(1, textWidth(rowWidth));
    if (width != m_linesWidth) {
        m_lines = ClampedLabel::clampedLines(m_ticket.subject, m_subjectFont, width, maxSubjectLines);
        m_linesWidth = width;
    }
    return m_lines;
}

int TicketRow::subjectLineCount(int rowWidth) const
{
    const int width = std::max(1, textWidth(rowWidth));
    if (width == m_linesWidth)
        return std::max<int>(1, m_lines.size());
    // Every row's height is needed, but only the rows in sight are drawn: a
    // subject that plainly fits takes one line, one that plainly does not
    // takes both, and only one near the edge is laid out to know.
    if (m_naturalWidth < 0) {
        QString flat = m_ticket.subject;
        flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
        // Blanks at the end of a line take no room there.
        qsizetype end = flat.size();
        while (end > 0 && flat.at(end - 1).isSpace())
            --end;
        m_naturalWidth = QFontMetricsF(m_subjectFont).horizontalAdvance(flat.left(end));
    }
    if (m_naturalWidth <= width - nearTheEdge)
        return 1;
    if (m_naturalWidth > width + nearTheEdge)
        return maxSubjectLines;
    return std::max<int>(1, subjectLines(rowWidth).size());
}

int TicketRow::heightForWidth(int rowWidth) const
{
    const int lines = subjectLineCount(rowWidth);
    return verticalPad + lines * m_lineSpacing + lineGap + m_detailHeight + verticalPad;
}

QRect TicketRow::contentsRect(const QRect& row) const
{
    return row.adjusted(inset, 0, -inset, 0);
}

QRect TicketRow::dotRect(const QRect& row) const
{
    // The dot takes its place in every row, so the texts of all rows line up;
    // it sits on the subject's first line.
    const QRect inside = contentsRect(row);
    return {inside.left(), inside.top() + verticalPad + (m_lineSpacing - dotSize) / 2, dotSize, dotSize};
}

QRect TicketRow::subjectRect(const QRect& row) const
{
    const QRect inside = contentsRect(row);
    const int lines = subjectLineCount(row.width());
    return {inside.left() + dotSize + spacing, inside.top() + verticalPad, textWidth(row.width()),
            lines * m_lineSpacing};
}

QRect TicketRow::detailRect(const QRect& row) const
{
    const QRect subject = subjectRect(row);
    return {subject.left(), subject.bottom() + 1 + lineGap, subject.width(), m_detailHeight};
}

void TicketRow::paint(QPainter& painter, const QRect& row, const QPalette& palette, const QStyle& style) const
{
    painter.save();
    if (m_unread) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_accent);
        painter.drawEllipse(QRectF(dotRect(row)));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // The subject line by line, as a clamped label draws it.
    const QRect subject = subjectRect(row);
    painter.setFont(m_subjectFont);
    painter.setPen(PaletteStyle::color(PaletteStyle::Tone::Primary, palette));
    int y = subject.top();
    for (const QString& line : subjectLines(row.width())) {
        painter.drawText(QRect(subject.left(), y, subject.width(), m_lineSpacing), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += m_lineSpacing;
    }
    // The detail as a label in the secondary tone draws it.
    QPalette detailPalette = palette;
    const QColor secondary = PaletteStyle::color(PaletteStyle::Tone::Secondary, palette);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        detailPalette.setColor(group, QPalette::WindowText, secondary);
    painter.setFont(m_detailFont);
    style.drawItemText(&painter, detailRect(row),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight, detailPalette,
                       true, m_detail, QPalette::WindowText);
    painter.restore();
}
