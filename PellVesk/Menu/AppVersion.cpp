/*
 * Turns the main bundle's short version into display text, falling back to "?", and reads it only
 * once per run.
 */
#include "AppVersion.h"

#include "Bundle.h"

namespace {

QVariant installedShortVersion()
{
    const std::optional<QString> version = Bundle::main().shortVersion();
    // A missing version becomes an invalid QVariant, which versionText answers with "?".
    return version ? QVariant(*version) : QVariant();
}

}  // namespace

QString versionText(const QVariant& shortVersion)
{
    if (shortVersion.typeId() != QMetaType::QString)
        return QStringLiteral("?");
    const QString text = shortVersion.toString();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString appVersionString()
{
    static const QString version = versionText(installedShortVersion());
    return version;
}
