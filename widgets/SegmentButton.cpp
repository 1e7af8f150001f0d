/*
 * Paints one checkable segment: a raised plate when checked, a faint fill on hover or press, and a
 * keyboard-only focus ring. A symbol and a title sit centred over these, with the title elided
 * when space is short. Sizes come from fixed constants and the title's advance; the preferred and
 * minimum widths differ only in side padding, so a layout squeezes the sides before the text.
 */
#include "SegmentButton.h"

#include "PaletteStyle.h"
#include "Symbols.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int symbolSize = 14;
constexpr int gap = 5;
constexpr int sidePadding = 8;
// Where the row is tight the sides give way first, down to this, so that
// the titles stay whole.
constexpr int tightPadding = 3;
constexpr int segmentHeight = 24;

}  // namespace

SegmentButton::SegmentButton(const QString& symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_title(title)
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The title is outside text for the button: drawn as it is, with no
    // mnemonic taken from an "&" in it.
    setAccessibleName(title);
}

QSize SegmentButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // For example, a 50-pixel title wants 16 + 14 + 5 + 50 = 85 pixels, and its minimum is 6 + 14
    // + 5 + 50 = 75.
    return {sidePadding * 2 + symbolSize + gap + metrics.horizontalAdvance(m_title), segmentHeight};
}

QSize SegmentButton::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {tightPadding * 2 + symbolSize + gap + metrics.horizontalAdvance(m_title), segmentHeight};
}

void SegmentButton::focusInEvent(QFocusEvent* event)
{
    // The ring shows where the keyboard is, not where the pointer clicked.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void SegmentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const bool dark = PaletteStyle::isDark(pal);
    // The plate sits 2 pixels inside the segment, so neighbouring plates do not touch and the
    // track shows around them.
    const QRectF plate = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isChecked()) {
        QPainterPath shape;
        shape.addRoundedRect(plate, 5, 5);
        painter.fillPath(shape, dark ? QColor(0x63, 0x63, 0x66) : QColor(Qt::white));
        painter.setPen(QPen(PaletteStyle::withAlpha(QColor(Qt::black), dark ? 0.3 : 0.12), 0.8));
        painter.drawPath(shape);
    } else if (isDown() || underMouse()) {
        QPainterPath shape;
        shape.addRoundedRect(plate, 5, 5);
        painter.fillPath(shape, PaletteStyle::withAlpha(PaletteStyle::primary(pal), isDown() ? 0.1 : 0.05));
    }
    if (hasFocus() && m_keyboardFocus) {
        QPainterPath ring;
        ring.addRoundedRect(plate, 5, 5);
        painter.setPen(QPen(PaletteStyle::accent(pal), 2));
        painter.drawPath(ring);
    }
    QColor content = PaletteStyle::primary(pal);
    if (!isEnabled())
        content = PaletteStyle::tertiary(pal);
    const QFontMetrics metrics(font());
    // Room for the title is measured with the tight padding, matching minimumSizeHint, so a
    // segment at its minimum width shows the whole title.
    const int room = width() - 2 * tightPadding - symbolSize - gap;
    // A negative room is clamped to zero, so the title elides completely instead of taking an
    // invalid width.
    const QString title = metrics.elidedText(m_title, Qt::ElideRight, std::max(0, room));
    const int group = symbolSize + gap + metrics.horizontalAdvance(title);
    // The group is centred but never starts closer than 3 pixels to the left edge; a 60-pixel
    // segment with a title elided to 35 pixels starts at max(3, (60 − 54) / 2) = 3.
    int x = std::max(tightPadding, (width() - group) / 2);
    painter.drawPixmap(QRect(x, (height() - symbolSize) / 2, symbolSize, symbolSize),
                       Symbols::pixmap(m_symbol, symbolSize, content, devicePixelRatioF()));
    x += symbolSize + gap;
    painter.setPen(content);
    painter.setFont(font());
    // drawText takes the title as plain text, so an '&' in it is drawn and not read as a mnemonic.
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}
