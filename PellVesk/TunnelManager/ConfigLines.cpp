#include "ConfigLines.h"

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

namespace ConfigLines {

QList<Line> split(const QString& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c))
            continue;
        qsizetype breakLength = 1;
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            breakLength = 2;
        lines.append({text.mid(start, i - start), text.mid(i, breakLength)});
        i += breakLength - 1;
        start = i + 1;
    }
    lines.append({text.mid(start), QString()});
    return lines;
}

QString join(const QList<Line>& lines)
{
    QString text;
    for (const Line& line : lines)
        text += line.text + line.ending;
    return text;
}

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<QString> key(const QString& trimmedLine)
{
    const qsizetype equals = trimmedLine.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return trimmed(trimmedLine.left(equals)).toLower();
}

}  // namespace ConfigLines
