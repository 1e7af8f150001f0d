/*
 * Small text helpers: the line-break test and the splitting lean on isLineBreak and trimmedBlanks,
 * and listed joins names into a German enumeration.
 */
#include "SetupText.h"

#include "BlankTrim.h"

namespace SetupText {

bool containsLineBreak(const QString& text)
{
    for (QChar c : text) {
        if (isLineBreak(c))
            return true;
    }
    return false;
}

QStringList nonBlankLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    // take trims the span from start up to end and keeps it only if something is left.
    auto take = [&](qsizetype end) {
        const QString piece = trimmedBlanks(text.mid(start, end - start));
        if (!piece.isEmpty())
            lines.append(piece);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            take(i);
            // A CR LF pair leaves an empty piece between the two characters, which take drops, so
            // the pair counts as one break.
            start = i + 1;
        }
    }
    take(text.size());
    return lines;
}

QString listed(const QStringList& items)
{
    // An empty list gives an empty string through value(0), and a single item is returned as it
    // is.
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" und ") + items.last();
}

}  // namespace SetupText
