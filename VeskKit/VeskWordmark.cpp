/*
 * Draws the product wordmark: the app's prefix word in the app colour, then the brand word in the
 * primary text colour, both in one extra-bold font sized from the point size, with the gold crown
 * over the start of the brand word. sizeHint and paintEvent both take their layout from
 * geometry(), with the same font, so the painted marks match the requested size.
 */
#include "VeskWordmark.h"

#include "VeskCrown.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QString brandWord = QStringLiteral("Vesk");

}  // namespace

VeskWordmark::VeskWordmark(VeskApp app, double size, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(app.productName());
}

QFont VeskWordmark::wordFont(double size)
{
    QFont font = QApplication::font();
    // Sizes are in points of one device-independent pixel each.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::ExtraBold);
    return font;
}

VeskWordmark::Geometry VeskWordmark::geometry(VeskApp app, double size, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();

    Geometry g;
    g.topPadding = 0.22 * size;
    const double crownRise = 0.42 * size;  // crown frame's top above the top of "Vesk"
    // With a rise of 0.42 s and padding of 0.22 s, the overhang is 0.2 s. At s = 18, the padding
    // is 3.96, the rise is 7.56 and the strip is 3.6, so the row starts at 7.56 and the crown's
    // top at 0.
    g.crownOverhang = std::max(0.0, crownRise - g.topPadding);
    const double rowTop = g.crownOverhang + g.topPadding;

    g.prefixRect = QRectF(0, rowTop, metrics.horizontalAdvance(app.prefix()), lineHeight);
    g.brandRect = QRectF(g.prefixRect.right(), rowTop, metrics.horizontalAdvance(brandWord), lineHeight);
    const double crownWidth = 0.64 * size;
    g.crownFrame =
        QRectF(g.brandRect.left() + 0.02 * size, rowTop - crownRise, crownWidth, crownWidth / VeskCrown::aspect);
    // The width covers whichever reaches further right, the brand word or the crown. The height
    // ends at the text row's bottom.
    g.size = QSizeF(std::max(g.brandRect.right(), g.crownFrame.right()), g.brandRect.bottom());
    return g;
}

VeskWordmark::Geometry VeskWordmark::geometry() const
{
    return geometry(m_app, m_size, wordFont(m_size));
}

QSize VeskWordmark::sizeHint() const
{
    const QSizeF size = geometry().size;
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize VeskWordmark::minimumSizeHint() const
{
    return sizeHint();
}

void VeskWordmark::paintEvent(QPaintEvent*)
{
    const QFont font = wordFont(m_size);
    const Geometry g = geometry(m_app, m_size, font);
    const double baseline = g.prefixRect.top() + QFontMetricsF(font).ascent();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(m_app.color().resolve(this));
    painter.drawText(QPointF(g.prefixRect.left(), baseline), m_app.prefix());
    painter.setPen(VeskColor::primaryText(palette()));
    painter.drawText(QPointF(g.brandRect.left(), baseline), brandWord);

    // The frame already has the crown's proportions, so the crown fills it.
    VeskCrown(VeskCrown::Part::all).fill(painter, g.crownFrame, VeskColor::veskGold().resolve(this));
}

void VeskWordmark::changeEvent(QEvent* event)
{
    // The font comes from QApplication::font(), so an application font change alters the geometry,
    // and layouts must ask for the size hint again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
