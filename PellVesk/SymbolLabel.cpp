/*
 * A fixed-size widget that asks Symbols for a pixmap of its named symbol at every paint and
 * centres it in its own rectangle. The pixmap uses the fixed colour when one is set, and otherwise
 * the tone's colour from the current palette.
 */
#include "SymbolLabel.h"

#include "Symbols.h"

#include <QPainter>

SymbolLabel::SymbolLabel(const QString& name, int pixelSize, MenuStyle::Tone tone, QWidget* parent)
    : QWidget(parent), m_name(name), m_pixelSize(pixelSize), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolLabel::setSymbolName(const QString& name)
{
    m_name = name;
    update();
}

void SymbolLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QColor SymbolLabel::currentColor() const
{
    // A default QColor is invalid, so until setColor gets a valid colour the tone decides.
    return m_color.isValid() ? m_color : MenuStyle::color(m_tone, palette());
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap image = Symbols::pixmap(m_name, m_pixelSize, currentColor(), devicePixelRatioF());
    // Centred: a 16-pixel symbol in a 20-pixel-wide widget starts at x 2.
    painter.drawPixmap(QPoint((width() - m_pixelSize) / 2, (height() - m_pixelSize) / 2), image);
}
