/*
 * Builds the three standard request kinds. Each call makes a new value whose title kitText picks
 * at that moment. standard() returns them in the order idea, feedback, bug.
 */
#include "SupportKind.h"

#include "KitLanguage.h"

#include <QHashFunctions>

SupportKind SupportKind::idea()
{
    return {QStringLiteral("idea"), kitText(QStringLiteral("Verbesserungswunsch"), QStringLiteral("Feature request")),
            QStringLiteral("lightbulb")};
}

SupportKind SupportKind::feedback()
{
    return {QStringLiteral("feedback"), kitText(QStringLiteral("Rückmeldung"), QStringLiteral("Feedback")),
            QStringLiteral("bubble.left")};
}

SupportKind SupportKind::bug()
{
    return {QStringLiteral("bug"), kitText(QStringLiteral("Fehler melden"), QStringLiteral("Report a bug")),
            QStringLiteral("ladybug")};
}

QList<SupportKind> SupportKind::standard()
{
    return {idea(), feedback(), bug()};
}

// Hashes the same three fields that the defaulted operator== compares, so equal kinds hash alike.
size_t qHash(const SupportKind& kind, size_t seed) noexcept
{
    return qHashMulti(seed, kind.id, kind.title, kind.symbol);
}
