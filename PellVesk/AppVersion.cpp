/*
 * Turns the build-time PELLVESK_VERSION into the text that is shown, or "?" when it is undefined
 * or empty, and works it out only once per process.
 */
#include "AppVersion.h"

namespace {

QVariant buildShortVersion()
{
#ifdef PELLVESK_VERSION
    return QStringLiteral(PELLVESK_VERSION);
#else
    return {};
#endif
}

}  // namespace

QString versionText(const QVariant& shortVersion)
{
    // An undefined macro gives an invalid QVariant, whose type is not QString.
    if (shortVersion.typeId() != QMetaType::QString)
        return QStringLiteral("?");
    const QString text = shortVersion.toString();
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString appVersionString()
{
    static const QString version = versionText(buildShortVersion());
    return version;
}
