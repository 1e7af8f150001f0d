/*
 * Paints a QCheckBox by hand. The box is accent-filled while checked or partly checked, and
 * outlined on the base colour otherwise. It carries a tick or a dash, a focus ring that appears
 * only for keyboard focus, and a label whose mnemonic is shown. sizeHint and paintEvent share
 * boxSide and the ringRoom margin on each side of the box, so the measured and drawn positions
 * agree. The whole widget counts as the click target.
 */
#include "CheckBox.h"

#include "Mnemonics.h"
#include "PaletteStyle.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int textGap = 4;
// A 2 px focus ring one pixel clear of the box, so that it reads as a ring
// and not as a darker edge of the box.
constexpr int ringRoom = 3;

}  // namespace

CheckBox::CheckBox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
    setAttribute(Qt::WA_Hover);
}

int CheckBox::boxSide() const
{
    // The side is the font height less 2, kept within 11..13: a 16 px font gives 13, and a 12 px
    // font gives 11.
    return std::clamp(fontMetrics().height() - 2, 11, 13);
}

QSize CheckBox::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = ringRoom + boxSide() + ringRoom;
    if (!text().isEmpty())
        width += textGap + metrics.horizontalAdvance(Mnemonics::shown(text())) + 2;
    return {width, std::max(metrics.height(), boxSide() + 2 * ringRoom)};
}

QSize CheckBox::minimumSizeHint() const
{
    return sizeHint();
}

bool CheckBox::hitButton(const QPoint& pos) const
{
    // Clicks on the label or the margins toggle the box too, not only clicks on the box.
    return rect().contains(pos);
}

void CheckBox::focusInEvent(QFocusEvent* event)
{
    // Unlike the capsule button, a mnemonic shortcut counts as keyboard focus here, so it shows
    // the ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
                      || event->reason() == Qt::ShortcutFocusReason;
    QCheckBox::focusInEvent(event);
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const int side = boxSide();
    // The half-pixel offset and the side less 1 put the 1 px edge on pixel centres, so it is drawn
    // crisp.
    const QRectF box(ringRoom + 0.5, (height() - side) / 2 + 0.5, side - 1, side - 1);
    QPainterPath shape;
    shape.addRoundedRect(box, 3, 3);
    // A partly checked box is filled like a checked one; only the mark differs.
    const bool on = checkState() != Qt::Unchecked;
    QColor accent = PaletteStyle::accent(pal);
    QColor edge = PaletteStyle::secondary(pal);
    QColor ink = PaletteStyle::primary(pal);
    if (!isEnabled()) {
        // When disabled, the accent fades to alpha 0.45, and the edge and the label both take the
        // tertiary colour.
        accent.setAlphaF(0.45f);
        edge = PaletteStyle::tertiary(pal);
        ink = PaletteStyle::tertiary(pal);
    }
    if (on) {
        painter.fillPath(shape, isDown() ? accent.darker(115) : accent);
    } else {
        painter.fillPath(shape, pal.color(QPalette::Active, QPalette::Base));
        // A pressed, unchecked box gets the quaternary colour laid over its base.
        if (isDown())
            painter.fillPath(shape, PaletteStyle::quaternary(pal));
        painter.setPen(QPen(edge, 1));
        painter.drawPath(shape);
    }
    if (checkState() == Qt::Checked) {
        QPainterPath tick;
        // The tick's points are fractions of the box, so it scales with boxSide.
        tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.72);
        tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.30);
        painter.setPen(QPen(PaletteStyle::onAccent(pal), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick);
    } else if (checkState() == Qt::PartiallyChecked) {
        painter.setPen(QPen(PaletteStyle::onAccent(pal), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                         QPointF(box.right() - box.width() * 0.28, box.center().y()));
    }
    if (hasFocus() && m_keyboardFocus) {
        QPainterPath ring;
        // The ring's 2 px pen is centred 2.5 px outside the box. Its outer edge reaches 3.5 px
        // out, which is exactly the box's left of ringRoom + 0.5, so the ring ends at the widget's
        // edge.
        ring.addRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), 5, 5);
        painter.setPen(QPen(PaletteStyle::accent(pal), 2));
        painter.drawPath(ring);
    }
    if (!text().isEmpty()) {
        painter.setPen(ink);
        painter.setFont(font());
        // This x repeats sizeHint's arithmetic, so the label starts where the width was measured
        // for it.
        const int x = ringRoom + side + ringRoom + textGap;
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         text());
    }
}
