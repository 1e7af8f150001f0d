/*
 * Builds the updater's user-facing messages, each from a German and an English wording handed to
 * kitText, with app names, versions, folders and reasons spliced in. lastCheckedText derives a
 * compact date from the locale's long date format plus the short time. swapFailedText turns the
 * swap script's outcome code into a reason, placed between a fixed lead-in and a closing sentence
 * saying the previous version stays.
 */
#include "UpdateManager.h"

#include "KitLanguage.h"
#include "SwapScript.h"
#include "UpdateError.h"

#include <QLocale>
#include <QRegularExpression>

QString UpdateManager::couldNotCheckText(const QString& message)
{
    return kitText(QStringLiteral("Prüfen nicht möglich: "), QStringLiteral("Could not check: ")) + message;
}

QString UpdateManager::updateFailedText(const QString& message)
{
    return kitText(QStringLiteral("Update fehlgeschlagen: "), QStringLiteral("Update failed: ")) + message;
}

QString UpdateManager::availableText(const QString& app, const QString& version)
{
    return app + QLatin1Char(' ') + version + kitText(QStringLiteral(" ist da"), QStringLiteral(" is available"));
}

QString UpdateManager::upToDateText(const QString& app)
{
    return app + kitText(QStringLiteral(" ist aktuell"), QStringLiteral(" is up to date"));
}

QString UpdateManager::installedText(const QString& label)
{
    return kitText(QStringLiteral("Installiert: "), QStringLiteral("Installed: ")) + label;
}

QString UpdateManager::lastCheckedText(const QDateTime& date)
{
    // The abbreviated date (month name shortened, no weekday) and the short time.
    const QLocale locale;
    // The weekday pattern removes "ddd" or "dddd" together with a following comma or period and
    // any spaces, while "d" and "dd" (the day number) stay. For example, "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy", and then "MMM d, yyyy".
    QString datePattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,.]?\\s*"));
    datePattern.remove(weekday);
    // Only a full month name is shortened. A pattern that already uses "MMM" or a number for the
    // month is left as it is.
    datePattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // trimmed drops the spaces left behind when the weekday stood at the end of the pattern.
    const QString text = locale.toString(date.date(), datePattern.trimmed()) + QStringLiteral(", ")
                         + locale.toString(date.time(), QLocale::ShortFormat);
    return kitText(QStringLiteral("Zuletzt geprüft: "), QStringLiteral("Last checked: ")) + text;
}

QString UpdateManager::serverAnswerText(const QString& detail, const QString& host)
{
    // The host leads the sentence and the detail follows in parentheses, for example "host
    // returned an unexpected answer (detail).".
    return host
           + kitText(QStringLiteral(" antwortet nicht wie erwartet ("),
                     QStringLiteral(" returned an unexpected answer ("))
           + detail + QStringLiteral(").");
}

QString UpdateManager::couldNotQuitText(const QString& app)
{
    return app + kitText(QStringLiteral(" ließ sich nicht beenden."), QStringLiteral(" could not quit."));
}

QString UpdateManager::manualInstallText(const QString& reason)
{
    // An empty reason adds nothing, so the text starts with the explanation itself. Otherwise a
    // single space joins the reason to it.
    return (reason.isEmpty() ? QString() : reason + QLatin1Char(' '))
           + kitText(QStringLiteral(
                         "Die App darf sich an ihrem Ort nicht selbst ersetzen. Das Paket wird im Browser geladen – "
                         "bitte von Hand installieren."),
                     QStringLiteral(
                         "The app is not allowed to replace itself where it is. The package opens in your browser – "
                         "please install it by hand."));
}

QString UpdateManager::sharedFolderText(const QString& folder)
{
    // The folder is set inside the quotation marks each language uses.
    return kitText(QStringLiteral("Auch andere Konten dürfen in „") + folder + QStringLiteral("“ schreiben."),
                   QStringLiteral("Other accounts may write to “") + folder + QStringLiteral("”."));
}

QString UpdateManager::unreadablePathText()
{
    return kitText(QStringLiteral("Der Pfad der App enthält Zeichen, die sich nicht als Text lesen lassen."),
                   QStringLiteral("The app's path holds characters that cannot be read as text."));
}

QString UpdateManager::swapFailedText(const QString& outcome)
{
    QString reason;
    // The outcome is matched against the SwapScript constants. Any other value, including an empty
    // one, gets the sentence that points to the system log.
    if (outcome == QLatin1String(SwapScript::outcomeSpace))
        reason = UpdateError::diskFull().errorDescription();
    else if (outcome == QLatin1String(SwapScript::outcomeCopy))
        reason = kitText(QStringLiteral("Die neue Version ließ sich nicht neben die installierte kopieren."),
                         QStringLiteral("The new version could not be copied next to the installed one."));
    else if (outcome == QLatin1String(SwapScript::outcomeExchange))
        reason = kitText(QStringLiteral("Die neue Version ließ sich nicht an die Stelle der installierten setzen."),
                         QStringLiteral("The new version could not be put in place of the installed one."));
    else if (outcome == QLatin1String(SwapScript::outcomeIncomplete))
        reason = kitText(QStringLiteral("Die neue Version kam nicht vollständig an ihren Platz."),
                         QStringLiteral("The new version did not arrive whole in its place."));
    else
        reason =
            kitText(QStringLiteral("Der Grund steht im Systemprotokoll."), QStringLiteral("The system log says why."));
    return kitText(QStringLiteral("Das Update ließ sich nicht installieren: "),
                   QStringLiteral("The update could not be installed: "))
           + reason
           + kitText(QStringLiteral(" Die bisherige Version ist geblieben."),
                     QStringLiteral(" The previous version stays installed."));
}
