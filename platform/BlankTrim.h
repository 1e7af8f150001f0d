#pragma once

#include <QChar>
#include <QString>

// What counts as a blank and as a line break in what the user types or pastes,
// the same for the setup assistant, the configuration lines and the support desk.

// A space separator (Unicode Zs) or a tab; line breaks are not blanks.
bool isBlank(QChar c);
// U+000A to U+000D, U+0085, U+2028, U+2029.
bool isLineBreak(QChar c);

// The text without blanks at both ends; line breaks stay.
QString trimmedBlanks(const QString& text);
// The text without blanks and line breaks at both ends.
QString trimmedBlanksAndLineBreaks(const QString& text);
