/*
 * Splits configuration text into lines that keep their own breaks, so join() gives the text back
 * exactly, and trims lines and reads their keys for the editing code.
 */
#include "ConfigLines.h"

#include "BlankTrim.h"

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
        // CR directly followed by LF is one break: "a\r\nb" gives ("a", "\r\n") and ("b", "").
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            breakLength = 2;
        lines.append({text.mid(start, i - start), text.mid(i, breakLength)});
        i += breakLength - 1;
        start = i + 1;
    }
    // The text after the last break, which is empty when the text ends in a break.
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
    return trimmedBlanks(text);
}

std::optional<QString> key(const QString& trimmedLine)
{
    const qsizetype equals = trimmedLine.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    return trimmed(trimmedLine.left(equals)).toLower();
}

}  // namespace ConfigLines
