#pragma once

#include <QString>
#include <QStringList>

// Small text rules shared by the setup assistant's parts.
namespace SetupText {

// U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(QChar c);
bool containsLineBreak(const QString& text);

// Removes space separators (Unicode Zs) and tabs at both ends; line breaks stay.
QString trimmedSpaces(const QString& text);
// Removes space separators, tabs and line breaks at both ends.
QString trimmedSpacesAndLineBreaks(const QString& text);

// Splits at line breaks (CR LF counts once), trims each piece of spaces and
// tabs and drops the pieces that end up empty.
QStringList nonBlankLines(const QString& text);

}  // namespace SetupText
