/*
 * Draws one named symbol, rendered by Symbols::pixmap at the label's pixel size and device pixel
 * ratio and centred in the widget. Its colour is resolved at each paint: a valid colour from
 * setColor wins, otherwise the tone function is asked with the current palette.
 */
#include "SymbolLabel.h"

#include "Symbols.h"

#include <QPainter>

namespace {

// Wraps a tone as a palette-to-colour function, so the tone is resolved against whatever palette
// the widget has when it paints.
std::function<QColor(const QPalette&)> colorOf(PaletteStyle::Tone tone)
{
    return [tone](const QPalette& palette) { return PaletteStyle::color(tone, palette); };
}

}  // namespace

SymbolLabel::SymbolLabel(const QString& name, int pixelSize, ToneColor tone, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_pixelSize(pixelSize)
    , m_tone(std::move(tone))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

SymbolLabel::SymbolLabel(const QString& name, int pixelSize, PaletteStyle::Tone tone, QWidget* parent)
    : SymbolLabel(name, pixelSize, colorOf(tone), parent)
{}

void SymbolLabel::setSymbolName(const QString& name)
{
    m_name = name;
    update();
}

void SymbolLabel::setSymbol(const QString& name, PaletteStyle::Tone tone)
{
    m_name = name;
    m_tone = colorOf(tone);
    update();
}

void SymbolLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QColor SymbolLabel::currentColor() const
{
    return m_color.isValid() ? m_color : m_tone(palette());
}

void SymbolLabel::setFrameWidth(int width)
{
    m_frameWidth = width;
    updateGeometry();
}

QSize SymbolLabel::sizeHint() const
{
    // The frame only widens the widget: pixel size 16 with frame width 24 gives 24 × 16, and the
    // default frame of 0 leaves it 16 × 16.
    return {qMax(m_pixelSize, m_frameWidth), m_pixelSize};
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap image = Symbols::pixmap(m_name, m_pixelSize, currentColor(), devicePixelRatioF());
    const QRect target((width() - m_pixelSize) / 2, (height() - m_pixelSize) / 2, m_pixelSize, m_pixelSize);
    painter.drawPixmap(target, image);
}
