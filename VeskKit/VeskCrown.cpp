/*
 * Builds the crown outline as a QPainterPath on a 24 by 20 design grid that is mapped into any
 * rectangle, then fills it. path() adds the body polygon and its rounded band, the three jewel
 * circles, or both, as the part asks. fill() draws that path with no pen, between save and
 * restore, so the caller's painter state survives.
 */
#include "VeskCrown.h"

#include <QColor>
#include <QPainter>
#include <QPointF>

namespace {

// The crown is drawn on a 24 by 20 grid; x and y scale separately.
struct GridMap {
    QRectF rect;
    double sx() const { return rect.width() / 24.0; }
    double sy() const { return rect.height() / 20.0; }
    // Example: in a 48 by 20 rect at the origin, sx is 2 and sy is 1, so grid point (12, 3.2)
    // lands at (24, 3.2).
    QPointF point(double x, double y) const { return {rect.x() + x * sx(), rect.y() + y * sy()}; }
    QRectF box(double x, double y, double w, double h) const { return {point(x, y), QSizeF(w * sx(), h * sy())}; }
};

void addBody(QPainterPath& path, const GridMap& grid)
{
    path.moveTo(grid.point(2.5, 15.2));
    path.lineTo(grid.point(2.5, 5.6));
    path.lineTo(grid.point(7.5, 10.2));
    path.lineTo(grid.point(12, 3.2));
    path.lineTo(grid.point(16.5, 10.2));
    path.lineTo(grid.point(21.5, 5.6));
    path.lineTo(grid.point(21.5, 15.2));
    path.closeSubpath();
    // The band's corners are 1.1 grid units in each direction, scaled like the rest.
    path.addRoundedRect(grid.box(2.5, 16.4, 19, 2.6), 1.1 * grid.sx(), 1.1 * grid.sy(), Qt::AbsoluteSize);
}

void addJewels(QPainterPath& path, const GridMap& grid)
{
    path.addEllipse(grid.box(0.8, 2.7, 3.4, 3.4));
    path.addEllipse(grid.box(10.1, 0.2, 3.8, 3.8));
    path.addEllipse(grid.box(19.8, 2.7, 3.4, 3.4));
}

}  // namespace

QPainterPath VeskCrown::path(const QRectF& rect) const
{
    const GridMap grid{rect};
    QPainterPath path;
    // With winding fill, overlapping subpaths stay filled instead of cancelling out: for example,
    // the middle jewel covers the body's peak at (12, 3.2).
    path.setFillRule(Qt::WindingFill);
    if (m_part != Part::jewels)
        addBody(path, grid);
    if (m_part != Part::body)
        addJewels(path, grid);
    return path;
}

void VeskCrown::fill(QPainter& painter, const QRectF& rect, const QColor& color) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path(rect));
    painter.restore();
}
