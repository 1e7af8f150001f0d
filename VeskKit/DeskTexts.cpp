/*
 * Joins each argument into a German and an English sentence, builds both before the call, and
 * hands the pair to kitText, which returns the one for the current kit language.
 */
#include "DeskTexts.h"

#include "KitLanguage.h"

QString crashLine(const QString& appName)
{
    return appName
           + kitText(QStringLiteral(" ist beim letzten Mal abgestürzt"),
                     QStringLiteral(" quit unexpectedly last time"));
}

QString tooLargeText(const QString& fileName)
{
    return kitText(QStringLiteral("„") + fileName + QStringLiteral("“ ist größer als 10 MB."),
                   QStringLiteral("“") + fileName + QStringLiteral("” is larger than 10 MB."));
}

QString tooManyText(int maximumFiles)
{
    // The number goes into both sentences as plain digits, so 5 reads "At most 5 files per
    // message, 20 MB in total."
    const QString count = QString::number(maximumFiles);
    return kitText(QStringLiteral("Höchstens ") + count + QStringLiteral(" Dateien je Nachricht, zusammen 20 MB."),
                   QStringLiteral("At most ") + count + QStringLiteral(" files per message, 20 MB in total."));
}

QString repliesAlsoSentText(const QString& email)
{
    return kitText(QStringLiteral("Antworten kommen auch per E-Mail an ") + email + QLatin1Char('.'),
                   QStringLiteral("Replies are also sent to ") + email + QLatin1Char('.'));
}

QString newRepliesText(int count)
{
    // Only exactly 1 takes the singular; 0, negative and larger counts all take the plural, so 0
    // gives "0 new replies".
    if (count == 1)
        return kitText(QStringLiteral("1 neue Antwort"), QStringLiteral("1 new reply"));
    const QString number = QString::number(count);
    return kitText(number + QStringLiteral(" neue Antworten"), number + QStringLiteral(" new replies"));
}
