#include "UpdateManager.h"

#include "KitLanguage.h"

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
    QString datePattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,.]?\\s*"));
    datePattern.remove(weekday);
    datePattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QString text = locale.toString(date.date(), datePattern.trimmed()) + QStringLiteral(", ")
                         + locale.toString(date.time(), QLocale::ShortFormat);
    return kitText(QStringLiteral("Zuletzt geprüft: "), QStringLiteral("Last checked: ")) + text;
}

QString UpdateManager::serverAnswerText(const QString& detail, const QString& host)
{
    return host
           + kitText(QStringLiteral(" antwortet nicht wie erwartet ("),
                     QStringLiteral(" returned an unexpected answer ("))
           + detail + QStringLiteral(").");
}

QString UpdateManager::couldNotQuitText(const QString& app)
{
    return app + kitText(QStringLiteral(" ließ sich nicht beenden."), QStringLiteral(" could not quit."));
}

QString UpdateManager::manualInstallText()
{
    return kitText(
        QStringLiteral("Die App darf sich an ihrem Ort nicht selbst ersetzen. Das Paket wird im Browser geladen – "
                       "bitte von Hand installieren."),
        QStringLiteral("The app is not allowed to replace itself where it is. The package opens in your browser – "
                       "please install it by hand."));
}
