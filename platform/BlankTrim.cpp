/*
 * Decides which characters count as blanks or line breaks and trims them from both ends of a
 * string; both public trimmers share one scan and differ only in the predicate they pass.
 */
#include "BlankTrim.h"

namespace {

template <typename Predicate>
QString trimmed(const QString& text, Predicate drop)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && drop(text.at(begin)))
        ++begin;
    // Stops at begin, so an all-blank string gives an empty result and the two scans never cross.
    while (end > begin && drop(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString trimmedBlanks(const QString& text)
{
    return trimmed(text, isBlank);
}

QString trimmedBlanksAndLineBreaks(const QString& text)
{
    return trimmed(text, [](QChar c) { return isBlank(c) || isLineBreak(c); });
}
