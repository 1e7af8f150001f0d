/*
 * Turns symbol names into filled vector shapes on a 24-unit grid and paints them as icons and
 * pixmaps. shape() looks in a locked cache, then in bakedShape(), then runs the name's maker from
 * a static table through drawnShape(), which fits the result inside the grid; an unknown name
 * yields a placeholder and one warning per name. The makers build their outlines from the stroke
 * and union helpers at the top, so every line becomes area. SymbolEngine and pixmap() scale a
 * shape into the largest centred square of their target, while trayPixmap() stretches it to nearly
 * fill a small image over a pale rim.
 */
#include "Symbols.h"

#include "BakedSymbols.h"

#include <QHash>
#include <QSet>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <QtDebug>

#include <functional>
#include <mutex>
#include <optional>

// The shapes are drawn on a 24 × 24 grid with strokes about 1.8 units wide,
// which matches the weight of the desktop's regular text at 16 to 24 pixels.
// Everything is turned into fill areas, so that one fill tints a symbol
// evenly; "….fill" symbols are solid shapes with their inner marks cut out.

namespace Symbols {

namespace {

// Default stroke width in grid units, used by every stroke not given its own.
constexpr qreal regular = 1.8;

QPainterPath stroked(const QPainterPath& path, qreal width = regular)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // simplified() merges the overlapping pieces of the stroke into one outline without
    // self-intersections, so later unions and subtractions start from plain, non-overlapping
    // areas.
    return stroker.createStroke(path).simplified();
}

QPainterPath line(QPointF a, QPointF b, qreal width = regular)
{
    QPainterPath p(a);
    p.lineTo(b);
    return stroked(p, width);
}

QPainterPath polyline(std::initializer_list<QPointF> points, qreal width = regular)
{
    // The first point starts the path and each later one adds a segment; an empty list gives an
    // empty stroke.
    QPainterPath p;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            p.moveTo(point);
        else
            p.lineTo(point);
        first = false;
    }
    return stroked(p, width);
}

// A filled circle, where ring() gives only a band around the same circle.
QPainterPath disc(QPointF centre, qreal radius)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return p;
}

// A band of the given width centred on the radius: radius 9.4 with width 1.8 covers radii 8.5 to
// 10.3.
QPainterPath ring(QPointF centre, qreal radius, qreal width = regular)
{
    QPainterPath p;
    p.addEllipse(centre, radius, radius);
    return stroked(p, width);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath p;
    p.addRoundedRect(rect, radius, radius);
    return p;
}

// Each part is united into the running result, starting from an empty path; one simplified() at
// the end removes the seams the unions leave.
QPainterPath unite(std::initializer_list<QPainterPath> parts)
{
    QPainterPath result;
    for (const QPainterPath& part : parts)
        result = result.united(part);
    return result.simplified();
}

// The shield's outline as an area, with its top point at (12, 2.6) and its bottom at (12, 21.7);
// callers stroke it or fill it.
QPainterPath shieldOutline()
{
    QPainterPath p(QPointF(12, 2.6));
    p.cubicTo(14.7, 4.3, 17.4, 5.1, 20, 5.3);
    p.lineTo(20, 11.2);
    p.cubicTo(20, 16.3, 16.7, 19.8, 12, 21.7);
    p.cubicTo(7.3, 19.8, 4, 16.3, 4, 11.2);
    p.lineTo(4, 5.3);
    p.cubicTo(6.6, 5.1, 9.3, 4.3, 12, 2.6);
    p.closeSubpath();
    return p;
}

// The small padlock that sits inside the shield.
QPainterPath shieldLock()
{
    QPainterPath shackle(QPointF(10.1, 11));
    shackle.lineTo(10.1, 9.6);
    // The arc starts at the left end of its circle and sweeps -180 degrees, over the top to (13.9,
    // 9.6), before the right leg comes down.
    shackle.arcTo(QRectF(10.1, 7.7, 3.8, 3.8), 180, -180);
    shackle.lineTo(13.9, 11);
    return unite({roundedRect(QRectF(8.6, 10.6, 6.8, 5.6), 1.1), stroked(shackle, 1.4)});
}

QPainterPath folderBadgePlus()
{
    QPainterPath folder(QPointF(3, 6.5));
    folder.quadTo(3, 5, 4.5, 5);
    folder.lineTo(9, 5);
    folder.lineTo(11, 7);
    folder.lineTo(19.5, 7);
    folder.quadTo(21, 7, 21, 8.5);
    folder.lineTo(21, 17.5);
    folder.quadTo(21, 19, 19.5, 19);
    folder.lineTo(4.5, 19);
    folder.quadTo(3, 19, 3, 17.5);
    folder.closeSubpath();
    const QPointF badgeCentre(18.3, 17.3);
    // The folder's outline is cut by a disc of radius 6.6 while the badge has radius 5.1, leaving
    // a 1.5-unit gap around the badge.
    const QPainterPath outline =
        unite({stroked(folder), line({3, 10}, {21, 10}, 1.4)}).subtracted(disc(badgeCentre, 6.6));
    // The plus is cut out of the badge disc, so it shows as a hole.
    const QPainterPath badge =
        disc(badgeCentre, 5.1)
            .subtracted(
                unite({line({badgeCentre.x() - 2.6, badgeCentre.y()}, {badgeCentre.x() + 2.6, badgeCentre.y()}, 1.6),
                       line({badgeCentre.x(), badgeCentre.y() - 2.6}, {badgeCentre.x(), badgeCentre.y() + 2.6}, 1.6)}));
    return unite({outline, badge});
}

QPainterPath exclamationTriangleFill()
{
    QPainterPath triangle(QPointF(12, 3.2));
    triangle.lineTo(21.6, 19.8);
    triangle.lineTo(2.4, 19.8);
    triangle.closeSubpath();
    // Uniting the triangle with its own 2.6-wide stroke grows it by 1.3 units on each side and
    // rounds its corners.
    const QPainterPath body = unite({triangle, stroked(triangle, 2.6)});
    const QPainterPath mark = unite({roundedRect(QRectF(10.9, 8.2, 2.2, 7.2), 1.1), disc({12, 17.3}, 1.3)});
    return body.subtracted(mark);
}

QPainterPath exclamationCircleFill()
{
    const QPainterPath mark = unite({roundedRect(QRectF(10.9, 6.3, 2.2, 7.6), 1.1), disc({12, 16.8}, 1.35)});
    return disc({12, 12}, 10).subtracted(mark);
}

QPainterPath xmark(QPointF c, qreal half, qreal width)
{
    // Two crossing diagonals through c: xmark({12, 12}, 6.2, 2.1) spans 5.8 to 18.2 on both axes.
    return unite({line({c.x() - half, c.y() - half}, {c.x() + half, c.y() + half}, width),
                  line({c.x() + half, c.y() - half}, {c.x() - half, c.y() + half}, width)});
}

QPainterPath trash()
{
    QPainterPath handle(QPointF(9, 5.6));
    handle.lineTo(9, 4.6);
    handle.quadTo(9, 3.3, 10.3, 3.3);
    handle.lineTo(13.7, 3.3);
    handle.quadTo(15, 3.3, 15, 4.6);
    handle.lineTo(15, 5.6);
    QPainterPath can(QPointF(5.8, 6.2));
    can.lineTo(6.8, 19.3);
    can.quadTo(6.95, 20.9, 8.5, 20.9);
    can.lineTo(15.5, 20.9);
    can.quadTo(17.05, 20.9, 17.2, 19.3);
    can.lineTo(18.2, 6.2);
    return unite({line({3.8, 6}, {20.2, 6}), stroked(handle), stroked(can), line({10, 9.6}, {10.3, 17.4}, 1.5),
                  line({14, 9.6}, {13.7, 17.4}, 1.5)});
}

QPainterPath arrowClockwise()
{
    const QRectF circle(5, 6, 14, 14);
    QPainterPath arc;
    // Starts at the top of the circle, (12, 6), and sweeps 285 degrees counterclockwise, leaving a
    // 75-degree gap at the upper right; the arrowhead sits at the start, pointing right.
    arc.arcMoveTo(circle, 90);
    arc.arcTo(circle, 90, 285);
    QPainterPath head(QPointF(11.2, 2.4));
    head.lineTo(16.4, 6);
    head.lineTo(11.2, 9.6);
    head.closeSubpath();
    // The head is filled and also stroked 1 unit wide, which rounds its corners.
    return unite({stroked(arc, 2), head, stroked(head, 1)});
}

QPainterPath checkmark(std::initializer_list<QPointF> points, qreal width)
{
    return polyline(points, width);
}

QPainterPath arrowDown(qreal top, qreal bottom, qreal width)
{
    // The arms end 3.8 units above the tip at (12, bottom) and 3.8 units to either side of it.
    return unite({line({12, top}, {12, bottom}, width),
                  polyline({{8.2, bottom - 3.8}, {12, bottom}, {15.8, bottom - 3.8}}, width)});
}

QPainterPath personBadgeKey()
{
    QPainterPath shoulders(QPointF(2.5, 19.6));
    shoulders.cubicTo(2.5, 15, 5.4, 12.9, 9, 12.9);
    shoulders.cubicTo(12.6, 12.9, 15.5, 15, 15.5, 19.6);
    shoulders.closeSubpath();
    const QPainterPath person = unite({disc({9, 7.4}, 3.6), shoulders, stroked(shoulders, 1)});
    const QPainterPath key = unite({ring({18.2, 12.2}, 2.5, 1.6), line({18.2, 14.7}, {18.2, 21.6}, 1.6),
                                    line({18.2, 18.3}, {20.3, 18.3}, 1.5), line({18.2, 20.8}, {20.3, 20.8}, 1.5)});
    QPainterPathStroker gap;
    gap.setWidth(3.4);
    gap.setJoinStyle(Qt::RoundJoin);
    gap.setCapStyle(Qt::RoundCap);
    // The key grown by 1.7 units on every side (half the 3.4 stroke); cutting this from the person
    // leaves a gap between the two before the key is added back.
    const QPainterPath keyArea = unite({key, gap.createStroke(key)});
    return unite({person.subtracted(keyArea), key});
}

QPainterPath lockOpen()
{
    QPainterPath shackle(QPointF(15.6, 11));
    shackle.lineTo(15.6, 7.4);
    // From the right side of its ellipse the arc sweeps 180 degrees over the top; the left leg
    // stops at 8.2, above the body's top at 11, so the lock looks open.
    shackle.arcTo(QRectF(8.4, 3.4, 7.2, 7.6), 0, 180);
    shackle.lineTo(8.4, 8.2);
    const QPainterPath body = roundedRect(QRectF(4.8, 11, 14.4, 10.2), 2.2);
    return unite({stroked(body), stroked(shackle), disc({12, 16.1}, 1.4)});
}

QPainterPath squareAndArrowDown()
{
    // The box is left open at the top between 8.6 and 15.4, where the arrow comes down into it.
    QPainterPath box(QPointF(8.6, 9.2));
    box.lineTo(6.8, 9.2);
    box.quadTo(5.4, 9.2, 5.4, 10.6);
    box.lineTo(5.4, 19.2);
    box.quadTo(5.4, 20.6, 6.8, 20.6);
    box.lineTo(17.2, 20.6);
    box.quadTo(18.6, 20.6, 18.6, 19.2);
    box.lineTo(18.6, 10.6);
    box.quadTo(18.6, 9.2, 17.2, 9.2);
    box.lineTo(15.4, 9.2);
    return unite({stroked(box), arrowDown(2.8, 14.6, regular)});
}

QPainterPath tray()
{
    QPainterPath outer(QPointF(3, 13));
    outer.lineTo(6.2, 5.4);
    outer.lineTo(17.8, 5.4);
    outer.lineTo(21, 13);
    outer.lineTo(21, 18.8);
    outer.lineTo(3, 18.8);
    outer.closeSubpath();
    // The inner polyline is the tray's lip: flat at 13, dipping to 15.6 in the middle.
    return unite(
        {stroked(outer), polyline({{3, 13}, {8.4, 13}, {9.6, 15.6}, {14.4, 15.6}, {15.6, 13}, {21, 13}}, 1.6)});
}

QPainterPath network()
{
    const QPointF top(12, 5.2), left(5.4, 18.2), right(18.6, 18.2), centre(12, 13);
    return unite({line(top, centre, 1.6), line(left, centre, 1.6), line(right, centre, 1.6), disc(top, 2.7),
                  disc(left, 2.7), disc(right, 2.7), disc(centre, 1.9)});
}

QPainterPath key()
{
    // A ring for the bow, a shaft out to 21 and two teeth hanging from it.
    return unite(
        {ring({7.6, 12}, 4.2), line({11.8, 12}, {21, 12}), line({16.8, 12}, {16.8, 15.6}), line({20, 12}, {20, 14.8})});
}

QPainterPath hammer()
{
    QPainterPath head(QPointF(4, 4.6));
    head.lineTo(14.8, 4.6);
    head.quadTo(16.4, 4.6, 16.4, 6.2);
    head.lineTo(16.4, 8.2);
    head.quadTo(16.4, 9.8, 14.8, 9.8);
    head.lineTo(6.8, 9.8);
    head.quadTo(4, 9.8, 3.2, 7.2);
    head.closeSubpath();
    const QPainterPath tool = unite({head, roundedRect(QRectF(10.1, 9.4, 2.9, 12), 1.4)});
    // The tool is moved so that (12, 12.6) lands on the grid centre and turned 38 degrees about
    // it.
    QTransform turn;
    turn.translate(12, 12);
    turn.rotate(38);
    turn.translate(-12, -12.6);
    return turn.map(tool);
}

QPainterPath shippingbox()
{
    QPainterPath outline(QPointF(12, 2.8));
    outline.lineTo(20.4, 7.2);
    outline.lineTo(20.4, 16.8);
    outline.lineTo(12, 21.2);
    outline.lineTo(3.6, 16.8);
    outline.lineTo(3.6, 7.2);
    outline.closeSubpath();
    return unite({stroked(outline, 1.7), polyline({{3.6, 7.2}, {12, 11.6}, {20.4, 7.2}}, 1.5),
                  line({12, 11.6}, {12, 21.2}, 1.5), line({7.8, 5}, {16.2, 9.4}, 1.5)});
}

QPainterPath power()
{
    const QRectF circle(4.5, 5.2, 15, 15);
    QPainterPath arc;
    // Starting at 118 degrees and sweeping 304 leaves a gap from 62 to 118 degrees, centred on the
    // top where the line stands.
    arc.arcMoveTo(circle, 118);
    arc.arcTo(circle, 118, 304);
    return unite({stroked(arc, 2), line({12, 3}, {12, 11.6}, 2.1)});
}

QPainterPath switchTwo()
{
    const QPainterPath upper = stroked(roundedRect(QRectF(3, 3.8, 18, 7.2), 3.6), 1.5);
    const QPainterPath lower = stroked(roundedRect(QRectF(3, 13, 18, 7.2), 3.6), 1.5);
    // Each knob sits at the opposite end of its track: right in the upper switch, left in the
    // lower.
    return unite({upper, disc({17.4, 7.4}, 2.4), lower, disc({6.6, 16.6}, 2.4)});
}

QPainterPath antenna()
{
    const QPointF c(12, 9.8);
    auto arc = [&](qreal radius, qreal start) {
        QPainterPath p;
        const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        p.arcMoveTo(box, start);
        // Each arc covers 76 degrees: those starting at 142 are centred on 180 (the left), those
        // at -38 on 0 (the right).
        p.arcTo(box, start, 76);
        return stroked(p, 1.7);
    };
    return unite(
        {disc(c, 2.1), line({12, 11.5}, {12, 21.2}, 2), arc(5, 142), arc(8.6, 142), arc(5, -38), arc(8.6, -38)});
}

QPainterPath bubbles()
{
    QPainterPath left = roundedRect(QRectF(1.6, 2.8, 13.6, 9.6), 3.6);
    QPainterPath leftTail(QPointF(4.2, 11));
    leftTail.lineTo(3.4, 15.2);
    leftTail.lineTo(8.4, 11.6);
    leftTail.closeSubpath();
    left = unite({left, leftTail});
    QPainterPath right = roundedRect(QRectF(8.8, 9.4, 13.6, 9.6), 3.6);
    QPainterPath rightTail(QPointF(19.8, 18));
    rightTail.lineTo(20.6, 22.2);
    rightTail.lineTo(15.6, 18.6);
    rightTail.closeSubpath();
    right = unite({right, rightTail});
    QPainterPathStroker gap;
    gap.setWidth(3);
    gap.setJoinStyle(Qt::RoundJoin);
    // The right bubble grown by 1.5 units; cut from the left bubble it leaves a gap where the two
    // overlap.
    const QPainterPath rightArea = unite({right, gap.createStroke(right)});
    const QPainterPath text = unite({line({12.2, 12.9}, {19, 12.9}, 1.4), line({12.2, 15.6}, {17, 15.6}, 1.4)});
    // The text lines are cut out of the right bubble, so they show as holes in the solid shape.
    return unite({left.subtracted(rightArea), right.subtracted(text)});
}

QPainterPath squareAndPencil()
{
    // The square opens at its top right, where the pencil comes in.
    QPainterPath box(QPointF(11, 4.6));
    box.lineTo(6.2, 4.6);
    box.quadTo(4, 4.6, 4, 6.8);
    box.lineTo(4, 17.8);
    box.quadTo(4, 20, 6.2, 20);
    box.lineTo(17.2, 20);
    box.quadTo(19.4, 20, 19.4, 17.8);
    box.lineTo(19.4, 13);
    QPainterPath pencil(QPointF(18.4, 2.9));
    pencil.lineTo(21.1, 5.6);
    pencil.lineTo(12.2, 14.5);
    pencil.lineTo(8.8, 15.2);
    pencil.lineTo(9.5, 11.8);
    pencil.closeSubpath();
    // The pencil is filled and stroked 1.2 wide, which rounds its tip and corners.
    return unite({stroked(box), pencil, stroked(pencil, 1.2)});
}

QPainterPath lightbulb()
{
    QPainterPath bulb(QPointF(9, 15.6));
    bulb.cubicTo(9, 13.4, 5.4, 12, 5.4, 8.6);
    bulb.cubicTo(5.4, 5, 8.4, 2.4, 12, 2.4);
    bulb.cubicTo(15.6, 2.4, 18.6, 5, 18.6, 8.6);
    bulb.cubicTo(18.6, 12, 15, 13.4, 15, 15.6);
    bulb.closeSubpath();
    return unite({stroked(bulb), line({9.4, 18.4}, {14.6, 18.4}, 1.7), line({10.4, 21.2}, {13.6, 21.2}, 1.7)});
}

// A speech bubble with its tail at the bottom left, as an area.
QPainterPath bubbleArea()
{
    QPainterPath body = roundedRect(QRectF(2.6, 3.6, 18.8, 13.4), 5);
    QPainterPath tail(QPointF(6, 15.4));
    tail.lineTo(4.6, 21);
    tail.lineTo(11.4, 16.4);
    tail.closeSubpath();
    return unite({body, tail});
}

QPainterPath bubbleLeft()
{
    return stroked(bubbleArea());
}

QPainterPath questionmarkBubble()
{
    QPainterPath mark(QPointF(9.7, 8.6));
    mark.cubicTo(9.7, 6.1, 14.3, 6.1, 14.3, 8.6);
    mark.cubicTo(14.3, 10.4, 12, 10.5, 12, 12.2);
    // The mark is a stroked curve with a dot below it at (12, 14.6), inside the outlined bubble.
    return unite({stroked(bubbleArea()), stroked(mark, 1.7), disc({12, 14.6}, 1.1)});
}

QPainterPath ladybug()
{
    const QPainterPath shell = [] {
        QPainterPath p;
        p.addEllipse(QRectF(5, 6.6, 14, 15));
        return p;
    }();
    QPainterPath head;
    head.addEllipse(QRectF(8.6, 2.8, 6.8, 5.6));
    return unite({stroked(shell), stroked(head, 1.6), line({12, 8.4}, {12, 21.4}, 1.5), disc({8.8, 12.2}, 1.3),
                  disc({15.2, 12.2}, 1.3), disc({8.9, 16.8}, 1.2), disc({15.1, 16.8}, 1.2),
                  line({5.4, 10.4}, {2.6, 8.8}, 1.4), line({18.6, 10.4}, {21.4, 8.8}, 1.4),
                  line({4.6, 15}, {2, 15}, 1.4), line({19.4, 15}, {22, 15}, 1.4)});
}

QPainterPath paperclip()
{
    QPainterPath clip(QPointF(15.4, 7.6));
    clip.lineTo(15.4, 16.4);
    clip.cubicTo(15.4, 18.6, 13.9, 20.2, 12, 20.2);
    clip.cubicTo(10.1, 20.2, 8.6, 18.6, 8.6, 16.4);
    clip.lineTo(8.6, 6.2);
    clip.cubicTo(8.6, 4.6, 9.7, 3.4, 11.2, 3.4);
    clip.cubicTo(12.7, 3.4, 13.8, 4.6, 13.8, 6.2);
    clip.lineTo(13.8, 15.6);
    clip.cubicTo(13.8, 16.5, 13, 17.2, 12.1, 17.2);
    clip.cubicTo(11.2, 17.2, 10.4, 16.5, 10.4, 15.6);
    clip.lineTo(10.4, 7.6);
    QTransform turn;
    turn.translate(12, 12);
    turn.rotate(40);
    turn.translate(-12, -11.8);
    // The stroked clip is turned 40 degrees, with (12, 11.8) brought to the grid centre.
    return turn.map(stroked(clip, 1.6));
}

QPainterPath docOnClipboard()
{
    QPainterPath board(QPointF(8, 4.8));
    board.lineTo(6.4, 4.8);
    board.quadTo(4.4, 4.8, 4.4, 6.8);
    board.lineTo(4.4, 19.4);
    board.quadTo(4.4, 21.4, 6.4, 21.4);
    board.lineTo(17.6, 21.4);
    board.quadTo(19.6, 21.4, 19.6, 19.4);
    board.lineTo(19.6, 6.8);
    board.quadTo(19.6, 4.8, 17.6, 4.8);
    board.lineTo(16, 4.8);
    const QPainterPath clip = roundedRect(QRectF(8.4, 2.6, 7.2, 4.2), 1.4);
    // The board is open at the top between 8 and 16, where the filled clip sits.
    return unite({stroked(board), clip, line({8.4, 11}, {15.6, 11}, 1.5), line({8.4, 14.2}, {15.6, 14.2}, 1.5),
                  line({8.4, 17.4}, {13, 17.4}, 1.5)});
}

QPainterPath photo()
{
    QPainterPath hills(QPointF(3.4, 17.6));
    hills.lineTo(9, 11.4);
    hills.lineTo(13.2, 15.6);
    hills.lineTo(15.6, 13.2);
    hills.lineTo(20.6, 17.8);
    hills.lineTo(20.6, 19.6);
    hills.lineTo(3.4, 19.6);
    hills.closeSubpath();
    const QRectF frame(2.6, 4.4, 18.8, 15.2);
    const QPainterPath inside = roundedRect(frame, 2.4);
    // The hills are clipped to the frame's rounded rectangle, so they never reach past its
    // corners; the frame itself is only stroked.
    return unite({stroked(inside), hills.intersected(inside), disc({15.8, 8.8}, 1.8)});
}

QPainterPath doc()
{
    QPainterPath page(QPointF(13.6, 2.8));
    page.lineTo(7, 2.8);
    page.quadTo(5, 2.8, 5, 4.8);
    page.lineTo(5, 19.2);
    page.quadTo(5, 21.2, 7, 21.2);
    page.lineTo(17, 21.2);
    page.quadTo(19, 21.2, 19, 19.2);
    page.lineTo(19, 8.2);
    page.closeSubpath();
    // The page closes with a diagonal from (19, 8.2) back to (13.6, 2.8), cutting its top right
    // corner; the polyline draws the fold along that corner.
    return unite({stroked(page), polyline({{13.6, 3}, {13.6, 8.2}, {18.8, 8.2}}, 1.6)});
}

QPainterPath exclamationTriangle()
{
    QPainterPath triangle(QPointF(12, 3.6));
    triangle.lineTo(21.2, 19.6);
    triangle.lineTo(2.8, 19.6);
    triangle.closeSubpath();
    return unite({stroked(triangle, 1.8), roundedRect(QRectF(11.05, 8.6, 1.9, 6.4), 0.95), disc({12, 17}, 1.15)});
}

QPainterPath bellBadgeFill()
{
    QPainterPath bell(QPointF(12, 3));
    bell.cubicTo(8.2, 3, 6, 5.8, 6, 9.4);
    bell.lineTo(6, 13.2);
    bell.lineTo(3.8, 16.6);
    bell.lineTo(20.2, 16.6);
    bell.lineTo(18, 13.2);
    bell.lineTo(18, 9.4);
    bell.cubicTo(18, 5.8, 15.8, 3, 12, 3);
    bell.closeSubpath();
    QPainterPath clapper;
    clapper.addEllipse(QRectF(9.6, 17.4, 4.8, 4));
    const QPointF badge(18.6, 5.2);
    // The bell is cut by a disc of radius 4.6 and the badge has radius 3.2, so a 1.4-unit gap
    // separates them.
    const QPainterPath body = unite({bell, stroked(bell, 1), clapper}).subtracted(disc(badge, 4.6));
    return unite({body, disc(badge, 3.2)});
}

QPainterPath placeholder()
{
    QPainterPath mark(QPointF(9.4, 9.4));
    mark.cubicTo(9.4, 6.4, 14.6, 6.4, 14.6, 9.4);
    mark.cubicTo(14.6, 11.6, 12, 11.6, 12, 13.8);
    return unite({stroked(roundedRect(QRectF(3.5, 3.5, 17, 17), 3.5), 1.5), stroked(mark, 1.7), disc({12, 16.9}, 1.2)});
}

// Keeps every shape inside the box with half a unit to spare, so that
// antialiasing never cuts an edge.
QPainterPath fitted(QPainterPath path)
{
    const QRectF bounds = path.boundingRect();
    const QRectF allowed(0.5, 0.5, 23, 23);
    // A shape already within 0.5 to 23.5 on both axes is kept as drawn.
    if (allowed.contains(bounds))
        return path;
    // Shapes are only shrunk, never enlarged, and recentred on (12, 12): bounds 24 wide and 20
    // high give a scale of 23/24, about 0.96; one that overflows only by position keeps scale 1
    // and is only moved.
    const qreal scale = std::min({1.0, allowed.width() / bounds.width(), allowed.height() / bounds.height()});
    QTransform t;
    t.translate(12, 12);
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    return t.map(path);
}

using Maker = QPainterPath (*)();

// How to draw each symbol. A shape is built from its path operations only when
// it is first asked for: a start that shows five symbols builds five.
const QHash<QString, Maker>& makers()
{
    // Built once, on first use, from the list below; a static local is initialised by one thread
    // while others wait.
    static const QHash<QString, Maker> table = [] {
        // Capture-free lambdas and plain functions both fit the Maker pointer type.
        static const std::pair<const char*, QPainterPath (*)()> entries[] = {
            {"shield", [] { return stroked(shieldOutline()); }},
            {"lock.shield",
             [] {
                 return unite({stroked(shieldOutline()), shieldLock()});
             }},
            {"lock.shield.fill",
             [] {
                 // The shield grown by 0.5 units through its 1-wide stroke, with the padlock cut
                 // out as a hole.
                 return unite({shieldOutline(), stroked(shieldOutline(), 1)}).subtracted(shieldLock());
             }},
            {"folder.badge.plus", folderBadgePlus},
            {"exclamationmark.triangle.fill", exclamationTriangleFill},
            {"exclamationmark.circle.fill", exclamationCircleFill},
            {"xmark",
             [] {
                 return xmark({12, 12}, 6.2, 2.1);
             }},
            {"xmark.circle.fill",
             [] {
                 // The filled circle variants cut their mark out of a radius-10 disc, so the mark
                 // shows as a hole.
                 return disc({12, 12}, 10).subtracted(xmark({12, 12}, 3.6, 2));
             }},
            {"plus",
             [] {
                 return unite({line({12, 4.8}, {12, 19.2}, 2.1), line({4.8, 12}, {19.2, 12}, 2.1)});
             }},
            {"trash", trash},
            {"arrow.clockwise", arrowClockwise},
            {"checkmark",
             [] {
                 return checkmark({{4.8, 12.6}, {9.8, 17.6}, {19.4, 6.6}}, 2.4);
             }},
            {"checkmark.circle.fill",
             [] {
                 return disc({12, 12}, 10).subtracted(checkmark({{7.4, 12.4}, {10.6, 15.6}, {16.6, 8.6}}, 2.2));
             }},
            {"arrow.down.circle",
             [] {
                 return unite({ring({12, 12}, 9.4), arrowDown(6.8, 16.8, 2)});
             }},
            {"arrow.down.circle.fill",
             [] {
                 return disc({12, 12}, 10).subtracted(arrowDown(6.4, 16.8, 2.1));
             }},
            {"person.badge.key", personBadgeKey},
            {"lock.open", lockOpen},
            {"square.and.arrow.down", squareAndArrowDown},
            {"chevron.up",
             [] {
                 return polyline({{5.8, 15.4}, {12, 9.2}, {18.2, 15.4}}, 2.3);
             }},
            {"tray", tray},
            {"network", network},
            {"key", key},
            {"hammer", hammer},
            {"shippingbox", shippingbox},
            {"power", power},
            {"switch.2", switchTwo},
            {"antenna.radiowaves.left.and.right", antenna},
            {"bubble.left.and.text.bubble.right.fill", bubbles},
            {"square.and.pencil", squareAndPencil},
            {"lightbulb", lightbulb},
            {"bubble.left", bubbleLeft},
            {"ladybug", ladybug},
            {"paperclip", paperclip},
            {"doc.on.clipboard", docOnClipboard},
            {"photo", photo},
            {"doc", doc},
            {"exclamationmark.triangle", exclamationTriangle},
            {"bell.badge.fill", bellBadgeFill},
            {"questionmark.bubble", questionmarkBubble},
        };
        QHash<QString, Maker> result;
        for (const auto& [name, make] : entries)
            result.insert(QString::fromLatin1(name), make);
        return result;
    }();
    return table;
}

// The shapes built so far. Icons may be drawn on any thread, hence the lock.
std::optional<QPainterPath> builtShape(const QString& name)
{
    static std::mutex mutex;
    static QHash<QString, QPainterPath> built;
    // The lock is held across lookup, build and insert, so two threads asking for the same name
    // build it once.
    const std::lock_guard lock(mutex);
    if (const auto found = built.constFind(name); found != built.constEnd())
        return *found;
    // The path operations (unions and strokes) were run at build time.
    std::optional<QPainterPath> made = bakedShape(name);
    // bakedShape() is asked first; only where it has nothing does drawnShape() run the maker.
    if (!made)
        made = drawnShape(name);
    // Unknown names are not stored, so each later request for them repeats both lookups.
    if (!made)
        return std::nullopt;
    // insert() returns an iterator to the stored shape, which is copied into the result.
    return *built.insert(name, *made);
}

const QPainterPath& placeholderShape()
{
    // Fitted once, on first use, and shared by every unknown name.
    static const QPainterPath shape = fitted(placeholder());
    return shape;
}

void warnUnknown(const QString& name)
{
    static std::mutex mutex;
    static QSet<QString> warned;
    const std::lock_guard lock(mutex);
    // The check and the insert sit under one lock, so each name is warned about once per run
    // however many threads ask.
    if (!warned.contains(name)) {
        warned.insert(name);
        qWarning().noquote() << "[PellVesk] no symbol image for" << name << "- showing a placeholder";
    }
}

void paintShape(QPainter& painter, const QPainterPath& shape, const QRectF& target, const QBrush& brush)
{
    // The shape is scaled into the largest square centred in target: a 32 × 20 rect gives side 20,
    // origin (6, 0) and scale 20/24.
    const qreal side = std::min(target.width(), target.height());
    QTransform t;
    t.translate(target.center().x() - side / 2, target.center().y() - side / 2);
    t.scale(side / 24.0, side / 24.0);
    // save() and restore() keep the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPath(t.map(shape));
    painter.restore();
}

QPixmap render(int devicePixels, const std::function<void(QPainter&, const QRectF&)>& draw)
{
    QPixmap pixmap(devicePixels, devicePixels);
    // Filled transparent first, since a new QPixmap's contents are undefined.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    draw(painter, QRectF(0, 0, devicePixels, devicePixels));
    return pixmap;
}

class SymbolEngine : public QIconEngine {
public:
    // The shape is resolved once here, so an unknown name warns when the engine is made and the
    // engine keeps the placeholder.
    explicit SymbolEngine(QString name)
        : m_name(std::move(name))
        , m_shape(Symbols::shape(m_name))
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color(Qt::black);
        // Disabled icons are drawn at 35 percent opacity; every other mode and state is plain
        // black.
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.35);
        paintShape(*painter, m_shape, rect, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is exactly size in device pixels, with no device pixel ratio set.
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    // The copy resolves its shape again by name, which the cache in builtShape() answers.
    QIconEngine* clone() const override { return new SymbolEngine(m_name); }
    QString key() const override { return QStringLiteral("PellVeskSymbol"); }
    QString iconName() override { return m_name; }
    // Unknown names get the non-empty placeholder, so this is false for them too.
    bool isNull() override { return m_shape.isEmpty(); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

private:
    QString m_name;
    QPainterPath m_shape;
};

}  // namespace

std::optional<QPainterPath> drawnShape(const QString& name)
{
    // The maker's raw shape is fitted into the grid here, so every drawn shape keeps the half-unit
    // margin.
    const auto maker = makers().constFind(name);
    if (maker == makers().constEnd())
        return std::nullopt;
    return fitted((*maker)());
}

QStringList names()
{
    return makers().keys();
}

bool contains(const QString& name)
{
    // Answers from the drawing table only, without building a shape.
    return makers().contains(name);
}

QPainterPath shape(const QString& name)
{
    if (std::optional<QPainterPath> built = builtShape(name))
        return *built;
    warnUnknown(name);
    return placeholderShape();
}

QIcon icon(const QString& name)
{
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new SymbolEngine(name));
}

QPixmap pixmap(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    const QPainterPath path = shape(name);
    // Device pixels are rounded and at least 1: size 16 at ratio 1.5 gives 24, and the ratio set
    // below makes the pixmap lay out as 16.
    const int device = std::max(1, qRound(pixelSize * devicePixelRatio));
    QPixmap result =
        render(device, [&](QPainter& painter, const QRectF& box) { paintShape(painter, path, box, color); });
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QPixmap trayPixmap(const QString& name, int pixelSize, const QColor& accent, qreal devicePixelRatio)
{
    const bool filled = name.endsWith(QLatin1String(".fill"));
    // Only names ending in ".fill" take the accent, and only when it is valid; everything else is
    // drawn near-black.
    const QColor body = filled && accent.isValid() ? accent : QColor(0x1f, 0x1f, 0x1f);
    const int device = std::max(1, qRound(pixelSize * devicePixelRatio));
    // Tray images are small: the shape fills the whole image (less a rim of
    // about 1.4 device pixels) and its lines are drawn a little heavier.
    const qreal rimPixels = 1.4;
    const QRectF inner(rimPixels, rimPixels, device - 2 * rimPixels, device - 2 * rimPixels);
    QPainterPath path = shape(name);
    const QRectF bounds = path.boundingRect();
    // Unlike fitted(), this may enlarge: at 16 device pixels the inner box is 13.2 wide, so a
    // shape 20 units wide gets scale 0.66.
    const qreal scale = std::min(inner.width() / bounds.width(), inner.height() / bounds.height());
    QTransform t;
    t.translate(inner.center().x(), inner.center().y());
    t.scale(scale, scale);
    t.translate(-bounds.center().x(), -bounds.center().y());
    QPainterPathStroker heavier;
    // The 0.5-unit stroke is added in grid units, before the transform, so it thickens lines by
    // 0.25 units on each side, scaled with the shape.
    heavier.setWidth(0.5);
    heavier.setJoinStyle(Qt::RoundJoin);
    heavier.setCapStyle(Qt::RoundCap);
    path = t.map(path.united(heavier.createStroke(path)));
    QPainterPathStroker rimStroker;
    rimStroker.setWidth(2 * rimPixels);
    rimStroker.setJoinStyle(Qt::RoundJoin);
    rimStroker.setCapStyle(Qt::RoundCap);
    // The rim is the final shape grown by 1.4 device pixels; it is drawn first in nearly opaque
    // white, with the shape painted over it.
    const QPainterPath rim = rimStroker.createStroke(path).united(path);
    QPixmap result = render(device, [&](QPainter& painter, const QRectF&) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 235));
        painter.drawPath(rim);
        painter.setBrush(body);
        painter.drawPath(path);
    });
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon trayIcon(const QString& name, const QColor& accent)
{
    QIcon icon;
    // One pixmap per listed size, each drawn for its own pixel size rather than scaled from
    // another.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(trayPixmap(name, size, accent));
    return icon;
}

}  // namespace Symbols
