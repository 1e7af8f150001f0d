#include "TicketRow.h"

#include "KitLanguage.h"

QString TicketRow::statusText(const QString& status)
{
    if (status == QLatin1String("answered"))
        return kitText(QStringLiteral("Beantwortet"), QStringLiteral("Answered"));
    if (status == QLatin1String("closed"))
        return kitText(QStringLiteral("Erledigt"), QStringLiteral("Done"));
    return kitText(QStringLiteral("Offen"), QStringLiteral("Open"));
}
