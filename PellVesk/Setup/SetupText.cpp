#include "SetupText.h"

namespace SetupText {

namespace {

bool isSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

template <typename Predicate>
QString trimmed(const QString& text, Predicate drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text.at(begin)))
        ++begin;
    while (end > begin && drop(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

bool containsLineBreak(const QString& text)
{
    for (QChar c : text) {
        if (isLineBreak(c))
            return true;
    }
    return false;
}

QString trimmedSpaces(const QString& text)
{
    return trimmed(text, isSpace);
}

QString trimmedSpacesAndLineBreaks(const QString& text)
{
    return trimmed(text, [](QChar c) { return isSpace(c) || isLineBreak(c); });
}

QStringList nonBlankLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QString piece = trimmedSpaces(text.mid(start, end - start));
        if (!piece.isEmpty())
            lines.append(piece);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return lines;
}

}  // namespace SetupText
