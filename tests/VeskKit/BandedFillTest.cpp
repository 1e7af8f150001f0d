#include "BandedFill.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A background that shows any pixel blended twice, or not at all.
QImage stripes()
{
    QImage image(40, 700, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 3) % 256, (x + y) % 256, 255));
    return image;
}

}  // namespace

// Filled in bands, a rectangle has the pixels of one fill, at every height
// around the bands' edges and wherever it starts.
TEST(BandedFill, SamePixelsAsOneFill)
{
    const QColor tint(20, 40, 200, 77);
    for (const QRect& rect : {QRect(0, 0, 1, 1), QRect(3, 5, 1, 63), QRect(0, 0, 40, 64), QRect(2, 1, 30, 65),
                              QRect(0, 7, 1, 96), QRect(5, 0, 12, 128), QRect(0, 3, 40, 601), QRect(1, 0, 1, 0)}) {
        SCOPED_TRACE(std::to_string(rect.y()) + "+" + std::to_string(rect.height()));
        QImage once = stripes();
        QImage banded = stripes();
        {
            QPainter painter(&once);
            painter.fillRect(rect, tint);
        }
        {
            QPainter painter(&banded);
            fillInBands(painter, rect, tint);
        }
        EXPECT_TRUE(banded == once);
    }
}
