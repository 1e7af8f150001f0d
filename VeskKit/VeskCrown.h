#pragma once

#include <QPainterPath>
#include <QRectF>

class QColor;
class QPainter;

// The kit's crown: a five-point body over a band, with three jewels. Pure
// geometry; VeskCrownView shows it as a widget.
class VeskCrown {
public:
    enum class Part { all, body, jewels };

    // Width to height of the crown's design grid (24 by 20); size frames with it.
    static constexpr double aspect = 1.2;

    explicit VeskCrown(Part part = Part::all) noexcept
        : m_part(part)
    {}

    Part part() const noexcept { return m_part; }

    // The outline of the chosen part scaled into rect (x and y scaled apart).
    // Subpaths in order: body polygon, band, left, middle and right jewel.
    QPainterPath path(const QRectF& rect) const;

    // Fills the path antialiased with the non-zero winding rule.
    void fill(QPainter& painter, const QRectF& rect, const QColor& color) const;

private:
    Part m_part;
};
