/*
 * Paints one named symbol pixmap from SetupStyle in the colour of its tone, centred in a frame at
 * least as wide as the symbol. It ignores mouse events, so they pass to the widget beneath.
 */
#include "SymbolView.h"

#include <QPainter>

SymbolView::SymbolView(const QString& name, int pixelSize, SetupStyle::Tone tone, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString& name, SetupStyle::Tone tone)
{
    m_name = name;
    m_tone = tone;
    // A repaint is enough because the size depends on the pixel size and the frame width, not on
    // the name or the tone.
    update();
}

void SymbolView::setFrameWidth(int width)
{
    m_frameWidth = width;
    // The width may change, so the layout is asked to read sizeHint again.
    updateGeometry();
}

// A 28-pixel frame around an 18-pixel symbol gives 28×18, and with no frame width set it gives
// 18×18.
QSize SymbolView::sizeHint() const { return {qMax(m_pixelSize, m_frameWidth), m_pixelSize}; }

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap image =
        SetupStyle::symbol(m_name, m_pixelSize, SetupStyle::color(m_tone, palette()), devicePixelRatioF());
    const QRect target((width() - m_pixelSize) / 2, (height() - m_pixelSize) / 2, m_pixelSize, m_pixelSize);
    painter.drawPixmap(target, image);
}
