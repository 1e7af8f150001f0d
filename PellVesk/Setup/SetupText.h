#pragma once

#include <QString>
#include <QStringList>

// Small text rules shared by the setup assistant's parts.
namespace SetupText {

// Whether the text holds a line break (BlankTrim.h says which characters are).
bool containsLineBreak(const QString& text);

// Splits at line breaks (CR LF counts once), trims each piece of spaces and
// tabs and drops the pieces that end up empty.
QStringList nonBlankLines(const QString& text);

// "a", "a und b", "a, b und c".
QString listed(const QStringList& items);

}  // namespace SetupText
