/*
 * Finds a shape by name in the generated table and rebuilds its QPainterPath element by element,
 * with the table's fill rule.
 */
#include "BakedSymbols.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct Element {
    double x;
    double y;
    int type;  // QPainterPath::ElementType
};

struct Shape {
    const char* name;
    Qt::FillRule fillRule;
    int count;
    const Element* elements;
};

// The shapes[] table, sorted by name, and the elements it points to, written
// by symbolbake.
#include "BakedSymbolTable.inc"

}  // namespace

std::optional<QPainterPath> Symbols::bakedShape(const QString& name)
{
    const QByteArray key = name.toLatin1();
    // The binary search needs shapes[] sorted in strcmp order. The name is compared as Latin-1.
    const auto* found = std::lower_bound(
        std::begin(shapes), std::end(shapes), key,
        [](const Shape& shape, const QByteArray& wanted) { return std::strcmp(shape.name, wanted.constData()) < 0; });
    // lower_bound gives the first entry not below the key, so the name must also be equal.
    if (found == std::end(shapes) || key != found->name)
        return std::nullopt;
    QPainterPath path;
    path.setFillRule(found->fillRule);
    for (int i = 0; i < found->count; ++i) {
        const Element& e = found->elements[i];
        if (e.type == QPainterPath::MoveToElement) {
            path.moveTo(e.x, e.y);
        } else if (e.type == QPainterPath::LineToElement) {
            path.lineTo(e.x, e.y);
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < found->count) {
            const Element& control = found->elements[i + 1];
            const Element& end = found->elements[i + 2];
            path.cubicTo(e.x, e.y, control.x, control.y, end.x, end.y);
            i += 2;
        }
    }
    return path;
}
