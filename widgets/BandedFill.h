#pragma once

class QColor;
class QPainter;
class QRect;

// Fills a rectangle with a colour in bands of fewer rows than Qt's raster
// engine hands to its thread pool (it splits every blend of 96 rows or more
// into tasks and waits for them): for a tint or a hairline the hand-off costs
// far more than the fill. The pixels are those of one fillRect.
void fillInBands(QPainter& painter, const QRect& rect, const QColor& color);
