/*
 * Paints a version badge: "v" plus the version in a 10-pixel system fixed-width font, in the
 * secondary text colour, inside a faint rounded outline. sizeHint and paintEvent measure the same
 * text with the same font and padding, so the drawn badge fits the size it asked for. The fixed
 * size policy and the equal minimum hint keep layouts from shrinking it.
 */
#include "VeskVersionTag.h"

#include "VeskColor.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double horizontalPadding = 5;
constexpr double verticalPadding = 1;
constexpr double cornerRadius = 4;

}  // namespace

VeskVersionTag::VeskVersionTag(const QString& version, QWidget* parent)
    : QWidget(parent)
    , m_version(version)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text(version));
}

QString VeskVersionTag::text(const QString& version)
{
    return QStringLiteral("v") + version;
}

QFont VeskVersionTag::tagFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

QSize VeskVersionTag::sizeHint() const
{
    const QFontMetricsF metrics(tagFont());
    // Example: text 40 wide and 13 high gives 40 + 2·5 = 50 by 13 + 2·1 = 15.
    return {int(std::ceil(metrics.horizontalAdvance(text(m_version)) + 2 * horizontalPadding)),
            int(std::ceil(metrics.height() + 2 * verticalPadding))};
}

QSize VeskVersionTag::minimumSizeHint() const
{
    return sizeHint();
}

void VeskVersionTag::paintEvent(QPaintEvent*)
{
    const QFont font = tagFont();
    const QFontMetricsF metrics(font);
    const QSizeF textSize(metrics.horizontalAdvance(text(m_version)), metrics.height());
    const QSizeF whole(textSize.width() + 2 * horizontalPadding, textSize.height() + 2 * verticalPadding);
    // The badge is centred, so a widget larger than its hint leaves even margins around it.
    const QRectF frame(QPointF((width() - whole.width()) / 2.0, (height() - whole.height()) / 2.0), whole);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(font);
    painter.setPen(VeskColor::secondaryText(palette()));
    // The baseline sits one ascent below the frame's padded top.
    painter.drawText(QPointF(frame.left() + horizontalPadding, frame.top() + verticalPadding + metrics.ascent()),
                     text(m_version));

    QColor outline = VeskColor::primaryText(palette());
    // The outline is the primary text colour at 15% opacity, so it stays faint in both light and
    // dark palettes.
    outline.setAlphaF(0.15f);
    QPen pen(outline, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Stroke inside the frame so the widget does not cut the outer half off.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
}

// Returns a new tag; when a parent is given, the parent owns it.
VeskVersionTag* versionTag(const QString& version, QWidget* parent)
{
    return new VeskVersionTag(version, parent);
}
