#pragma once

#include <QList>
#include <QString>

#include <optional>

// The line model of a WireGuard configuration file as PellVesk edits it.
namespace ConfigLines {

// One line and the break that ended it ("" for the last line). Joining the
// lines with their own breaks gives back the text unchanged.
struct Line {
    QString text;
    QString ending;
};

// Splits at every line break (LF, VT, FF, CR, NEL, LS, PS); a CR LF pair is
// one break. A text ending in a break yields an empty last line.
QList<Line> split(const QString& text);
QString join(const QList<Line>& lines);

// Strips spaces (Unicode Zs) and tabs at both ends.
QString trimmed(const QString& text);

// The key of a trimmed line: the text before the first "=", trimmed and in
// lower case; nothing for a line without "=".
std::optional<QString> key(const QString& trimmedLine);

}  // namespace ConfigLines
