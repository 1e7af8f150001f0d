/*
 * Redirects the four XDG base folders into subfolders of one temporary folder for the object's
 * lifetime. Also gives tests a fixed folder for files they save.
 */
#include "TestEnv.h"

#include <QDir>

// Both the old value and whether it was set are kept, because an unset variable and an empty one
// are restored differently.
ScopedXdgHome::ScopedXdgHome()
    : m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldCache(qgetenv("XDG_CACHE_HOME"))
    , m_oldState(qgetenv("XDG_STATE_HOME"))
    , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    , m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    , m_hadState(qEnvironmentVariableIsSet("XDG_STATE_HOME"))
{
    // The subfolders are created before the variables point at them, so code reading the variables
    // finds existing folders.
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    QDir().mkpath(cacheHome());
    QDir().mkpath(stateHome());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cacheHome().toLocal8Bit());
    qputenv("XDG_STATE_HOME", stateHome().toLocal8Bit());
}

ScopedXdgHome::~ScopedXdgHome()
{
    // A variable that was unset before is unset again rather than set to an empty string.
    if (m_hadData)
        qputenv("XDG_DATA_HOME", m_oldData);
    else
        qunsetenv("XDG_DATA_HOME");
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (m_hadCache)
        qputenv("XDG_CACHE_HOME", m_oldCache);
    else
        qunsetenv("XDG_CACHE_HOME");
    if (m_hadState)
        qputenv("XDG_STATE_HOME", m_oldState);
    else
        qunsetenv("XDG_STATE_HOME");
}

QString ScopedXdgHome::dataHome() const
{
    return m_dir.path() + QStringLiteral("/data");
}

QString ScopedXdgHome::configHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}

QString ScopedXdgHome::cacheHome() const
{
    return m_dir.path() + QStringLiteral("/cache");
}

QString ScopedXdgHome::stateHome() const
{
    return m_dir.path() + QStringLiteral("/state");
}

QString testOutputPath(const QString& fileName)
{
    // PV_TEST_OUTPUT_DIR_COMMON must expand to a string literal. mkpath runs on every call, so the
    // folder exists before the first save.
    const QString dir = QStringLiteral(PV_TEST_OUTPUT_DIR_COMMON);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + fileName;
}
