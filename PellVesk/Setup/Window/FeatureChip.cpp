/*
 * A fixed-size capsule that holds a 13-pixel symbol and a medium-weight title side by side. It
 * paints its own pill-shaped background, and the title and the symbol name can be read back.
 */
#include "FeatureChip.h"
#include "PaletteStyle.h"
#include "SetupStyle.h"

#include "ToneLabel.h"
#include "SymbolLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

FeatureChip::FeatureChip(const QString& symbol, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_symbol(new SymbolLabel(symbol, 13, PaletteStyle::Tone::Primary))
    , m_title(new ToneLabel(title, PaletteStyle::Tone::Primary))
{
    m_title->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout, QFont::Medium));
    auto* layout = new QHBoxLayout(this);
    // These margins are the pill's padding: 12 pixels on the sides, 6 above and below.
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(6);
    layout->addWidget(m_symbol, 0, Qt::AlignVCenter);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    // The fixed policy keeps the chip at its size hint, which is its contents plus the margins.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString FeatureChip::title() const
{
    return m_title->text();
}

QString FeatureChip::symbolName() const
{
    return m_symbol->symbolName();
}

void FeatureChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height turns the rounded rectangle into a full capsule: 28 pixels high
    // gives a radius of 14.
    const qreal radius = height() / 2.0;
    capsule.addRoundedRect(QRectF(rect()), radius, radius);
    QColor fill = SetupStyle::quaternary(palette());
    // The background keeps 60% of the quaternary colour's own alpha.
    fill.setAlphaF(fill.alphaF() * 0.6);
    painter.fillPath(capsule, fill);
}
