/*
 * Builds the slogan as alternating runs: an upper-case initial, then the piece that completes its
 * word. The pieces are German when the kit language is "de" and English otherwise. veskSloganText
 * joins the runs into plain text.
 */
#include "VeskSlogan.h"

#include "KitLanguage.h"

QList<VeskSloganRun> veskSlogan()
{
    // Each piece completes the initial before it into one word of the phrase.
    const bool german = kitLanguage() == QLatin1String("de");
    const QStringList pieces = german ? QStringList{QStringLiteral("erlässlich. "), QStringLiteral("infach. "),
                                                    QStringLiteral("icher. "), QStringLiteral("lar.")}
                                      : QStringList{QStringLiteral("ersatile. "), QStringLiteral("asy. "),
                                                    QStringLiteral("ecure. "), QStringLiteral("ind.")};
    const QString initials = QStringLiteral("Vesk").toUpper();
    QList<VeskSloganRun> runs;
    // The initials string and each piece list have four entries each, which gives eight runs.
    for (int i = 0; i < initials.size(); ++i) {
        runs.append({QString(initials.at(i)), true});
        runs.append({pieces.at(i), false});
    }
    return runs;
}

QString veskSloganText()
{
    QString text;
    for (const VeskSloganRun& run : veskSlogan())
        text += run.text;
    return text;
}
