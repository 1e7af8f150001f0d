#pragma once

#include <QString>

// Replaces what the clipboard holds with `text` as plain text.
void copyToPasteboard(const QString& text);
