#include "KitLanguage.h"

#include <QLocale>

#include <algorithm>
#include <QtGlobal>

namespace {

QString normalisedTag(QString tag)
{
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    return tag.toLower();
}

QString primaryLanguage(const QString& normalisedTag)
{
    return normalisedTag.section(QLatin1Char('-'), 0, 0);
}

// "de_DE.UTF-8@euro" -> "de-DE"; nothing for the C and POSIX locales.
QString languageFromLocaleVariable(QString value)
{
    value = value.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).trimmed();
    if (value.isEmpty() || value == QLatin1String("C") || value == QLatin1String("POSIX"))
        return {};
    return value.replace(QLatin1Char('_'), QLatin1Char('-'));
}

}  // namespace

QString kitLanguage(const QStringList& localizations, const QStringList& preferredLocalizations)
{
    const auto hasPrefix = [&](QLatin1String prefix) {
        return std::any_of(localizations.begin(), localizations.end(),
                           [&](const QString& entry) { return entry.startsWith(prefix, Qt::CaseSensitive); });
    };
    if (!hasPrefix(QLatin1String("de")) || !hasPrefix(QLatin1String("en")))
        return QStringLiteral("de");
    if (preferredLocalizations.isEmpty())
        return QStringLiteral("en");
    return preferredLocalizations.first().toLower().startsWith(QLatin1String("de")) ? QStringLiteral("de")
                                                                                    : QStringLiteral("en");
}

QStringList preferredLocalizations(const QStringList& localizations, const QStringList& userLanguages)
{
    QStringList result;
    const auto add = [&](const QString& localization) {
        if (!result.contains(localization))
            result.append(localization);
    };
    for (const QString& language : userLanguages) {
        const QString wanted = normalisedTag(language);
        if (wanted.isEmpty())
            continue;
        const auto exact = std::find_if(localizations.begin(), localizations.end(),
                                        [&](const QString& l) { return normalisedTag(l) == wanted; });
        if (exact != localizations.end()) {
            add(*exact);
            continue;
        }
        const QString primary = primaryLanguage(wanted);
        const auto general = std::find_if(localizations.begin(), localizations.end(),
                                          [&](const QString& l) { return normalisedTag(l) == primary; });
        if (general != localizations.end())
            add(*general);
    }
    return result;
}

QStringList appLocalizations()
{
    // PellVesk ships its own texts in German and the kit's in German and English.
    return {QStringLiteral("de"), QStringLiteral("en")};
}

QStringList userPreferredLanguages()
{
    QStringList languages;
    const auto add = [&](const QString& language) {
        if (!language.isEmpty() && !languages.contains(language))
            languages.append(language);
    };
    // Read the environment at every call: Qt's system locale is fixed at start-up.
    // The locale in effect for messages is the first of these that is set; none is the C locale.
    QString messagesLocale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        messagesLocale = qEnvironmentVariable(variable);
        if (!messagesLocale.isEmpty())
            break;
    }
    const QString messagesLanguage = languageFromLocaleVariable(messagesLocale);
    // As gettext does: in the C or POSIX locale (C.UTF-8 included) LANGUAGE is
    // ignored, and so is Qt's list, which is made from LANGUAGE too.
    if (messagesLanguage.isEmpty())
        return languages;
    const QString languageList = qEnvironmentVariable("LANGUAGE");
    for (const QString& entry : languageList.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        add(languageFromLocaleVariable(entry));
    add(messagesLanguage);
    for (const QString& language : QLocale::system().uiLanguages())
        add(language);
    return languages;
}

QString kitLanguage()
{
    const QStringList localizations = appLocalizations();
    return kitLanguage(localizations, preferredLocalizations(localizations, userPreferredLanguages()));
}

QString kitText(const QString& german, const QString& english)
{
    return kitLanguage() == QLatin1String("de") ? german : english;
}
