#pragma once

#include "KitLanguage.h"

#include <QString>

// Qt's own texts (the file dialog, the standard buttons of message boxes) in
// the kit's language. German comes from Qt's translations folder (qtbase_de.qm,
// Debian's qt6-translations-l10n); English is what Qt says anyway. A second
// call replaces what the first installed. Returns whether a translation is in
// place for `language` (always true for English).
bool installQtTranslations(const QString& language = kitLanguage());
