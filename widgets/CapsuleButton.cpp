/*
 * Paints a pill-shaped button holding an optional symbol and a plain title, in colours taken from
 * the palette at each paint through optional colour rules. Setters store their value and call
 * update. The setters that change the content's extent also call updateGeometry, so layouts ask
 * for sizeHint again. sizeHint and paintEvent place content the same way: side padding, a symbol
 * at font height, spacing, then the title. The focus ring appears only when focusInEvent recorded
 * Tab or Backtab as the reason.
 */
#include "CapsuleButton.h"

#include "Symbols.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int sidePadding = 10;
constexpr int verticalPadding = 4;

}  // namespace

CapsuleButton::CapsuleButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // TabFocus only: the button can be reached by the keyboard, but a click does not take the
    // focus.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setSymbol(const QString& name)
{
    m_symbol = name;
    updateGeometry();
    update();
}

void CapsuleButton::setTitle(const QString& title)
{
    // An unchanged title returns early, so it neither resets the accessible name nor asks for a
    // new layout.
    if (title == m_title)
        return;
    m_title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

void CapsuleButton::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
    update();
}

void CapsuleButton::setFill(PaletteStyle::ColorRule fill)
{
    m_fill = std::move(fill);
    update();
}

void CapsuleButton::setForeground(PaletteStyle::ColorRule foreground)
{
    m_foreground = std::move(foreground);
    update();
}

void CapsuleButton::setBadgeColor(PaletteStyle::ColorRule badge)
{
    m_badge = std::move(badge);
    update();
}

QColor CapsuleButton::fillColor() const
{
    // With no fill rule set, the capsule is transparent; it is then filled with nothing and also
    // gets no hover or pressed tint.
    return m_fill ? m_fill(palette()) : QColor(Qt::transparent);
}

QColor CapsuleButton::foregroundColor() const
{
    return m_foreground ? m_foreground(palette()) : PaletteStyle::primary(palette());
}

int CapsuleButton::symbolSize() const
{
    // The symbol's side follows the font's height, so the symbol scales with the title.
    return QFontMetrics(font()).height();
}

QSize CapsuleButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int w = metrics.horizontalAdvance(m_title);
    if (!m_symbol.isEmpty())
        w += symbolSize() + m_spacing;
    // For example, a 40 px title with a 16 px symbol and spacing 6 gives 40 + 16 + 6 + 20 = 82
    // wide, and max(16, 16) + 8 = 24 high.
    return {w + 2 * sidePadding, std::max(metrics.height(), symbolSize()) + 2 * verticalPadding};
}

QRectF CapsuleButton::focusRingRect() const
{
    // Drawn on the edge itself, half the line would fall outside the widget.
    const qreal inset = focusRingWidth / 2;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

void CapsuleButton::focusInEvent(QFocusEvent* event)
{
    // Any other reason, such as a shortcut or a programmatic focus, clears the flag, so no ring is
    // drawn.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath capsule;
    // A corner radius of half the height turns the ends into semicircles.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    QColor fill = fillColor();
    // Pressed multiplies the fill's alpha by 1.8 and hover by 1.4, both capped at 1: a fill alpha
    // of 0.2 becomes 0.36 when pressed and 0.28 on hover.
    if (isDown())
        fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.8f));
    else if (underMouse())
        fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.4f));
    painter.fillPath(capsule, fill);
    const QColor content = foregroundColor();
    if (hasFocus() && m_keyboardFocus) {
        const QRectF ring = focusRingRect();
        QPainterPath line;
        line.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        painter.setPen(QPen(PaletteStyle::withAlpha(content, 0.6), focusRingWidth));
        painter.drawPath(line);
    }

    int x = sidePadding;
    if (!m_symbol.isEmpty()) {
        const int side = symbolSize();
        const QRect target(x, (height() - side) / 2, side, side);
        painter.drawPixmap(target, Symbols::pixmap(m_symbol, side, content, devicePixelRatioF()));
        if (m_badge) {
            // The badge sits at the symbol's top right, as the drawing has it.
            const qreal unit = side / 24.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_badge(palette()));
            painter.drawEllipse(QPointF(target.left() + 18.6 * unit, target.top() + 5.2 * unit), 3.4 * unit,
                                3.4 * unit);
        }
        x += side + m_spacing;
    }
    painter.setPen(content);
    painter.setFont(font());
    // The title gets the rest of the width after x, left-aligned and centred vertically, as
    // sizeHint measured it.
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}
