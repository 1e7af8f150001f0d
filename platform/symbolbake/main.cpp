// Records every symbol's shape at build time, as the path operations of
// Symbols.cpp make it, into a C++ table that BakedSymbols.h reads back.
//
//   symbolbake OUT.cpp
#include "Symbols.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: symbolbake OUT.cpp\n");
        return 2;
    }
    QStringList names = Symbols::names();
    std::sort(names.begin(), names.end());

    QByteArray text =
        "// Made by symbolbake at build time: every symbol's shape as its path operations make it.\n"
        "#include \"BakedSymbols.h\"\n\n#include <algorithm>\n#include <cstring>\n\nnamespace {\n\n"
        "struct Element {\n    double x;\n    double y;\n    int type;\n};\n\n"
        "struct Shape {\n    const char* name;\n    Qt::FillRule fillRule;\n    int count;\n"
        "    const Element* elements;\n};\n\n";
    QByteArray table = "const Shape shapes[] = {\n";
    char number[64];
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<QPainterPath> path = Symbols::drawnShape(names[i]);
        if (!path)
            return 1;
        const QByteArray list = "shape" + QByteArray::number(i);
        text += "const Element " + list + "[] = {\n";
        for (int k = 0; k < path->elementCount(); ++k) {
            const QPainterPath::Element e = path->elementAt(k);
            // Hexadecimal: the doubles come back exactly as they were.
            std::snprintf(number, sizeof number, "%a, %a", e.x, e.y);
            text += "    {" + QByteArray(number) + ", " + QByteArray::number(int(e.type)) + "},\n";
        }
        text += "};\n";
        table += "    {\"" + names[i].toLatin1() + "\", Qt::FillRule(" + QByteArray::number(int(path->fillRule()))
                 + "), " + QByteArray::number(path->elementCount()) + ", " + list + "},\n";
    }
    table += "};\n\n}  // namespace\n\n";
    text += "\n" + table;
    text +=
        "std::optional<QPainterPath> Symbols::bakedShape(const QString& name)\n{\n"
        "    const QByteArray key = name.toLatin1();\n"
        "    const auto* end = shapes + sizeof shapes / sizeof *shapes;\n"
        "    const auto* found = std::lower_bound(shapes, end, key, [](const Shape& shape, const QByteArray& wanted) "
        "{\n"
        "        return std::strcmp(shape.name, wanted.constData()) < 0;\n    });\n"
        "    if (found == end || key != found->name)\n        return std::nullopt;\n"
        "    QPainterPath path;\n    path.setFillRule(found->fillRule);\n"
        "    for (int i = 0; i < found->count; ++i) {\n"
        "        const Element& e = found->elements[i];\n"
        "        if (e.type == QPainterPath::MoveToElement) {\n            path.moveTo(e.x, e.y);\n"
        "        } else if (e.type == QPainterPath::LineToElement) {\n            path.lineTo(e.x, e.y);\n"
        "        } else if (e.type == QPainterPath::CurveToElement && i + 2 < found->count) {\n"
        "            const Element& c = found->elements[i + 1];\n"
        "            const Element& last = found->elements[i + 2];\n"
        "            path.cubicTo(e.x, e.y, c.x, c.y, last.x, last.y);\n            i += 2;\n        }\n    }\n"
        "    return path;\n}\n";
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size())
        return 1;
    return 0;
}
