#pragma once

#include <QString>
#include <QStringList>

// The kit speaks German or English, decided anew at every use.

// "de" or "en" for this application and the user's current language preferences.
QString kitLanguage();

// The rule itself: "de" unless the localisations hold one beginning with "de" and
// one beginning with "en" (case-sensitive); then "de" when the first preferred
// localisation, lower-cased, begins with "de", else "en" (also when there is none).
QString kitLanguage(const QStringList& localizations, const QStringList& preferredLocalizations);

// The application's localisations ordered by the user's languages: for each user
// language in turn, the localisation it names exactly, else the one that is its
// primary language ("de-AT" finds "de"); letter case and "_" against "-" are
// ignored, every localisation appears at most once, unmatched ones not at all.
QStringList preferredLocalizations(const QStringList& localizations, const QStringList& userLanguages);

// The localisations the application is built with.
QStringList appLocalizations();

// The user's preferred languages, most preferred first, read now: LANGUAGE,
// then the locale in effect for messages (the first of LC_ALL, LC_MESSAGES and
// LANG that is set), then what Qt reports for the system locale. Empty in the
// C and POSIX locales, where LANGUAGE does not count (as with gettext).
QStringList userPreferredLanguages();

// The wording for the current kit language.
QString kitText(const QString& german, const QString& english);
