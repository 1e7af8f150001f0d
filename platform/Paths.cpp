/*
 * Resolves the per-user XDG base folders, each from its environment variable or a fallback below
 * the home folder, and the install folders relative to the running program's own folder.
 */
#include "Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString xdgOr(const char* variable, const char* fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // Example: with home /home/u and XDG_CACHE_HOME unset or set to "tmp", cacheHome() gives
    // /home/u/.cache.
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

}  // namespace

namespace Paths {

QString dataHome()
{
    return xdgOr("XDG_DATA_HOME", ".local/share");
}

QString configHome()
{
    return xdgOr("XDG_CONFIG_HOME", ".config");
}

QString cacheHome()
{
    return xdgOr("XDG_CACHE_HOME", ".cache");
}

QString stateHome()
{
    return xdgOr("XDG_STATE_HOME", ".local/state");
}

QString binDir()
{
    // Before a QCoreApplication exists, the program's folder is read from the /proc/self/exe link,
    // resolved to its canonical path.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString libexecDir()
{
    return QDir::cleanPath(binDir() + QStringLiteral("/../libexec/pellvesk"));
}

QString shareDir()
{
    return QDir::cleanPath(binDir() + QStringLiteral("/../share/pellvesk"));
}

}  // namespace Paths
