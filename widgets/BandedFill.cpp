/*
 * Splits the fill into 64-row bands, below the raster engine's threshold.
 */
#include "BandedFill.h"

#include <QPainter>

#include <algorithm>

void fillInBands(QPainter& painter, const QRect& rect, const QColor& color)
{
    constexpr int band = 64;
    // The last band is cut to end at rect.bottom(); for example, 150 rows fill as 64, 64 and 22.
    for (int top = rect.top(); top <= rect.bottom(); top += band)
        painter.fillRect(QRect(rect.left(), top, rect.width(), std::min(band, rect.bottom() + 1 - top)), color);
}
