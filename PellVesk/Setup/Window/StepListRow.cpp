/*
 * Paints one sidebar row by hand: a 20-point circle holding a tick, "!", or the step's raw number,
 * followed by the title. What is drawn comes from the row's own step compared with the current
 * step, plus the attention flag. Setters repaint only when a value actually changes.
 */
#include "StepListRow.h"

#include "PaletteStyle.h"
#include "Symbols.h"

#include <QPainter>

namespace {
constexpr int rowHeight = 34;
constexpr int indicatorSide = 20;
constexpr int gap = 10;
}  // namespace

StepListRow::StepListRow(SetupStep step, QWidget* parent)
    : QAbstractButton(parent)
    , m_step(step)
{
    setText(titleFor(step));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(rowHeight);
    setFocusPolicy(Qt::NoFocus);
}

void StepListRow::setCurrent(SetupStep current)
{
    // A repeated setStep() from StepList therefore costs no repaint.
    if (m_current == current)
        return;
    m_current = current;
    update();
}

void StepListRow::setAttention(bool attention)
{
    if (m_attention == attention)
        return;
    m_attention = attention;
    update();
}

StepListRow::Indicator StepListRow::indicatorFor(SetupStep row, SetupStep current)
{
    // The order comes from the raw values. With current raw 2, row 1 is Finished, row 2 is Current
    // and row 3 is Coming.
    if (rawValue(row) < rawValue(current))
        return Indicator::Finished;
    if (row == current)
        return Indicator::Current;
    return Indicator::Coming;
}

QString StepListRow::titleFor(SetupStep step)
{
    switch (step) {
    case SetupStep::welcome:
        return QStringLiteral("Willkommen");
    case SetupStep::wireguard:
        return QStringLiteral("WireGuard");
    case SetupStep::helper:
        return QStringLiteral("Helfer");
    case SetupStep::tunnels:
        return QStringLiteral("Tunnel");
    case SetupStep::done:
        return QStringLiteral("Fertig");
    }
    // Reached only for a value outside the listed cases, which gets an empty title.
    return {};
}

QSize StepListRow::sizeHint() const
{
    // The width is measured in DemiBold, the heavier weight used for the current row, so the hint
    // fits the title in either weight.
    QFont font = PaletteStyle::font(PaletteStyle::TextStyle::Body, QFont::DemiBold);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    return {indicatorSide + gap + textWidth, rowHeight};
}

QSize StepListRow::minimumSizeHint() const
{
    // Only the circle is guaranteed, so a narrow sidebar clips the title instead of the indicator.
    return {indicatorSide, rowHeight};
}

void StepListRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pressed row drops to 0.7 of its base opacity; the welcome row stays at 0.5 and shows no
    // press.
    painter.setOpacity(drawOpacity() * (isDown() && m_step != SetupStep::welcome ? 0.7 : 1.0));

    const QPalette& pal = palette();
    // A 19-point circle inset by half a point keeps the one-point outline inside the 20-point
    // square. Vertically, (34 − 20) / 2 + 0.5 = 7.5.
    const QRectF circle(0.5, (height() - indicatorSide) / 2.0 + 0.5, indicatorSide - 1, indicatorSide - 1);
    const Indicator state = indicator();
    const QString number = QString::number(rawValue(m_step));

    switch (state) {
    case Indicator::Finished: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PaletteStyle::signalGreen(pal));
        painter.drawEllipse(circle);
        const QPixmap tick = Symbols::pixmap(QStringLiteral("checkmark"), 10, Qt::white, devicePixelRatioF());
        // The 10-point tick is centred by offsetting five points from the circle's centre.
        painter.drawPixmap(QRectF(circle.center().x() - 5, circle.center().y() - 5, 10, 10), tick, tick.rect());
        break;
    }
    case Indicator::Attention:
        painter.setPen(Qt::NoPen);
        painter.setBrush(PaletteStyle::signalOrange(pal));
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.setFont(PaletteStyle::systemFont(12, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter, QStringLiteral("!"));
        break;
    case Indicator::Current:
        painter.setPen(Qt::NoPen);
        painter.setBrush(PaletteStyle::accent(pal));
        painter.drawEllipse(circle);
        painter.setPen(PaletteStyle::onAccent(pal));
        painter.setFont(PaletteStyle::systemFont(11, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter, number);
        break;
    case Indicator::Coming: {
        QColor outline = PaletteStyle::secondary(pal);
        // The outline is half as strong as the number drawn inside it.
        outline.setAlphaF(outline.alphaF() * 0.5);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle);
        painter.setPen(PaletteStyle::secondary(pal));
        painter.setFont(PaletteStyle::systemFont(11));
        painter.drawText(circle, Qt::AlignCenter, number);
        break;
    }
    }

    // The welcome row's title is dimmed by its tone, not by the row's
    // opacity: half of the text colour would not hold 4.5:1 on the sidebar.
    const bool reached = rawValue(m_step) <= rawValue(m_current);
    const bool dimmed = !reached || m_step == SetupStep::welcome;
    // The welcome factor is deliberately left out here, so the title is drawn fully opaque.
    painter.setOpacity(isDown() && m_step != SetupStep::welcome ? 0.7 : 1.0);
    painter.setPen(dimmed ? PaletteStyle::secondary(pal) : PaletteStyle::primary(pal));
    painter.setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body,
                                       state == Indicator::Current ? QFont::DemiBold : QFont::Normal));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

QRect StepListRow::textRect() const
{
    // The title starts at x = 30, which is the 20-point indicator plus the 10-point gap, and takes
    // whatever width is left.
    return {indicatorSide + gap, 0, width() - indicatorSide - gap, height()};
}
