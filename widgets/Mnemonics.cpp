/*
 * Turns plain text into Qt's label form and back by doubling or undoubling each '&'.
 */
#include "Mnemonics.h"

namespace Mnemonics {

QString escaped(const QString& text)
{
    QString label = text;
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return label;
}

QString shown(const QString& label)
{
    QString text;
    text.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        // A lone '&' is dropped and a "&&" pair gives one '&': "R&&D" shows "R&D", "&Open" shows
        // "Open", and a trailing '&' vanishes.
        if (label.at(i) == QLatin1Char('&')) {
            if (i + 1 < label.size() && label.at(i + 1) == QLatin1Char('&'))
                text.append(label.at(++i));
            continue;
        }
        text.append(label.at(i));
    }
    return text;
}

}  // namespace Mnemonics
