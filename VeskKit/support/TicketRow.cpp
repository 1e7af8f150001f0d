#include "TicketRow.h"

#include "ClampedLabel.h"
#include "KitLanguage.h"
#include "PaletteStyle.h"
#include "ToneLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;

namespace {

constexpr int dotSize = 7;
constexpr int spacing = 6;

}  // namespace

QString TicketRow::statusText(const QString& status)
{
    if (status == QLatin1String("answered"))
        return kitText(QStringLiteral("Beantwortet"), QStringLiteral("Answered"));
    if (status == QLatin1String("closed"))
        return kitText(QStringLiteral("Erledigt"), QStringLiteral("Done"));
    return kitText(QStringLiteral("Offen"), QStringLiteral("Open"));
}

TicketRow::TicketRow(const SupportTicket& ticket, bool unread, QColor accent, QWidget* parent)
    : QWidget(parent)
    , m_ticket(ticket)
    , m_unread(unread)
    , m_accent(accent)
    , m_subject(new ClampedLabel(2, PaletteStyle::Tone::Primary, this))
    , m_detail(new ToneLabel(QString(), PaletteStyle::Tone::Secondary, this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(dotSize + spacing, 3, 0, 3);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_subject->setFont(PaletteStyle::font(TextStyle::Body, unread ? QFont::DemiBold : QFont::Normal));
    m_subject->setText(ticket.subject);
    texts->addWidget(m_subject);
    m_detail->setFont(PaletteStyle::font(TextStyle::Caption));
    m_detail->setText(QStringLiteral("#") + QString::number(ticket.number) + QStringLiteral(" · ") +
                      statusText(ticket.status));
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor TicketRow::dotColor() const { return m_unread ? m_accent : QColor(Qt::transparent); }

int TicketRow::heightForWidth(int width) const
{
    // The row's own margin (the list's inset) and the layout's (the dot's place).
    const QMargins outer = contentsMargins();
    const QMargins m = layout()->contentsMargins();
    const int textWidth = width - outer.left() - outer.right() - m.left() - m.right();
    return outer.top() + m.top() + m_subject->heightForWidth(textWidth) + 2 + m_detail->sizeHint().height() + m.bottom()
        + outer.bottom();
}

void TicketRow::paintEvent(QPaintEvent*)
{
    // The dot takes its place in every row, so the texts of all rows line up;
    // it sits on the subject's first line.
    if (!m_unread)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_accent);
    painter.drawEllipse(QRectF(dotRect()));
}

QRect TicketRow::dotRect() const
{
    const int lineHeight = QFontMetrics(m_subject->font()).lineSpacing();
    const QRect inside = contentsRect();
    const int top = inside.top() + layout()->contentsMargins().top() + (lineHeight - dotSize) / 2;
    return {inside.left(), top, dotSize, dotSize};
}
