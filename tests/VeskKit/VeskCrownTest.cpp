/*
 * Checks the geometry of the VeskCrown path laid into a rectangle. The path has five subpaths in a
 * fixed order (polygon, band, then three jewels), and each Part holds a subset of them. Polygon
 * vertices are offset by the rectangle's origin, and x and y scale independently with its width
 * and height. The reference boxes below are for a 24 by 20 grid.
 */
#include "VeskCrown.h"

#include <QList>
#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

// The path cut into its subpaths, each as a path of its own.
QList<QPainterPath> subpaths(const QPainterPath& path)
{
    // Each MoveTo opens a new path, so a subpath's boundaries come straight from the element
    // stream.
    QList<QPainterPath> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            result.append(QPainterPath());
            result.last().moveTo(e);
        } else if (e.isLineTo()) {
            result.last().lineTo(e);
        } else if (e.type == QPainterPath::CurveToElement) {
            // A cubic is stored as one CurveTo element followed by two data elements; all three
            // are consumed together, hence the skip by two.
            const auto c1 = path.elementAt(i + 1), c2 = path.elementAt(i + 2);
            result.last().cubicTo(e, c1, c2);
            i += 2;
        }
    }
    return result;
}

void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    // A tolerance of 1e-9 allows floating rounding in the scaled coordinates but no real shift.
    EXPECT_NEAR(actual.left(), expected.left(), 1e-9) << what;
    EXPECT_NEAR(actual.top(), expected.top(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

// Boxes on the 24 by 20 grid. The outer jewels overlap the polygon's corners; for example, the
// left jewel spans y 2.7 to 6.1 while the polygon starts at y 3.2.
const QRectF polygonBox(2.5, 3.2, 19, 12);
const QRectF bandBox(2.5, 16.4, 19, 2.6);
const QRectF leftJewel(0.8, 2.7, 3.4, 3.4);
const QRectF middleJewel(10.1, 0.2, 3.8, 3.8);
const QRectF rightJewel(19.8, 2.7, 3.4, 3.4);

}  // namespace

TEST(VeskCrown, EachPartHoldsItsSubpathsInOrder)
{
    const QRectF grid(0, 0, 24, 20);
    // The all part holds every subpath; the body and jewels parts below must each hold their own
    // ones in the same order.
    const auto all = subpaths(VeskCrown(VeskCrown::Part::all).path(grid));
    ASSERT_EQ(all.size(), 5);
    expectRect(all[0].boundingRect(), polygonBox, "polygon");
    expectRect(all[1].boundingRect(), bandBox, "band");
    expectRect(all[2].boundingRect(), leftJewel, "left jewel");
    expectRect(all[3].boundingRect(), middleJewel, "middle jewel");
    expectRect(all[4].boundingRect(), rightJewel, "right jewel");

    const auto body = subpaths(VeskCrown(VeskCrown::Part::body).path(grid));
    ASSERT_EQ(body.size(), 2);
    expectRect(body[0].boundingRect(), polygonBox, "body polygon");
    expectRect(body[1].boundingRect(), bandBox, "body band");

    const auto jewels = subpaths(VeskCrown(VeskCrown::Part::jewels).path(grid));
    ASSERT_EQ(jewels.size(), 3);
    expectRect(jewels[0].boundingRect(), leftJewel, "jewel 1");
    // Only the outer jewels are checked here; the middle jewel's box is already covered by the all
    // part.
    expectRect(jewels[2].boundingRect(), rightJewel, "jewel 3");

    // Winding fill keeps overlapping subpaths filled. With odd-even fill, the places where a jewel
    // overlaps the polygon would be left empty.
    EXPECT_EQ(VeskCrown(VeskCrown::Part::all).path(grid).fillRule(), Qt::WindingFill);
}

TEST(VeskCrown, PolygonVerticesRelativeToTheRectangle)
{
    // Eight elements: a MoveTo plus seven LineTos that end back on the first point, closing the
    // polygon.
    const QPointF expected[] = {{2.5, 15.2},  {2.5, 5.6},  {7.5, 10.2},  {12, 3.2},
                                {16.5, 10.2}, {21.5, 5.6}, {21.5, 15.2}, {2.5, 15.2}};
    // A non-zero origin shows that every vertex is offset by the rectangle's top-left.
    const QPointF origin(10, 30);
    const QPainterPath path = VeskCrown(VeskCrown::Part::body).path(QRectF(origin, QSizeF(24, 20)));
    ASSERT_GE(path.elementCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(path.elementAt(i).x, origin.x() + expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(path.elementAt(i).y, origin.y() + expected[i].y(), 1e-9) << i;
    }
}

TEST(VeskCrown, ScalesXAndYSeparately)
{
    const QPainterPath narrow = VeskCrown().path(QRectF(0, 0, 24, 20));
    const QPainterPath wide = VeskCrown().path(QRectF(0, 0, 48, 20));
    ASSERT_EQ(narrow.elementCount(), wide.elementCount());
    for (int i = 0; i < narrow.elementCount(); ++i) {
        // Doubling the width doubles every x and leaves every y unchanged. For example, the first
        // vertex goes from x 2.5 to 5.0.
        EXPECT_NEAR(wide.elementAt(i).x, 2 * narrow.elementAt(i).x, 1e-9) << i;
        EXPECT_NEAR(wide.elementAt(i).y, narrow.elementAt(i).y, 1e-9) << i;
    }
    EXPECT_NEAR(wide.elementAt(0).x, 5.0, 1e-9);
    EXPECT_NEAR(wide.elementAt(0).y, 15.2, 1e-9);

    const auto tall = subpaths(VeskCrown().path(QRectF(0, 0, 24, 40)));
    // Doubling the height stretches the middle jewel from 3.8 to 7.6 high and moves its top from
    // 0.2 to 0.4, so jewels become ellipses rather than staying round.
    expectRect(tall[3].boundingRect(), QRectF(10.1, 0.4, 3.8, 7.6), "stretched middle jewel");
    // An aspect of 1.2 is the width-to-height ratio of the 24 by 20 grid.
    EXPECT_DOUBLE_EQ(VeskCrown::aspect, 1.2);
}
