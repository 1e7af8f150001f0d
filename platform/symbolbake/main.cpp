// Records every symbol's shape at build time, as the path operations of
// Symbols.cpp make it, into the table that BakedSymbols.cpp reads back.
//
//   symbolbake OUT.inc
#include "Symbols.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: symbolbake OUT.inc\n");
        return 2;
    }
    // Sorted: the reader looks a name up by halving.
    QStringList names = Symbols::names();
    std::sort(names.begin(), names.end());

    QByteArray elements = "// Made by symbolbake at build time: every symbol's shape as its path operations make it.\n";
    QByteArray shapes = "const Shape shapes[] = {\n";
    char number[64];
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<QPainterPath> path = Symbols::drawnShape(names[i]);
        if (!path)
            return 1;
        const QByteArray list = "shape" + QByteArray::number(i);
        elements += "const Element " + list + "[] = {\n";
        for (int k = 0; k < path->elementCount(); ++k) {
            const QPainterPath::Element e = path->elementAt(k);
            // Hexadecimal: the doubles come back exactly as they were.
            std::snprintf(number, sizeof number, "%a, %a", e.x, e.y);
            elements += "    {" + QByteArray(number) + ", " + QByteArray::number(int(e.type)) + "},\n";
        }
        elements += "};\n";
        shapes += "    {\"" + names[i].toLatin1() + "\", Qt::FillRule(" + QByteArray::number(int(path->fillRule()))
                  + "), " + QByteArray::number(path->elementCount()) + ", " + list + "},\n";
    }
    const QByteArray text = elements + "\n" + shapes + "};\n";
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size())
        return 1;
    return 0;
}
