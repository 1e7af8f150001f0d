#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_STATE_HOME at
// a fresh temporary folder for the lifetime of the object and restores them afterwards.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    QString dataHome() const;
    QString configHome() const;
    QString cacheHome() const;
    QString stateHome() const;
    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldData;
    QByteArray m_oldConfig;
    QByteArray m_oldCache;
    QByteArray m_oldState;
    bool m_hadData;
    bool m_hadConfig;
    bool m_hadCache;
    bool m_hadState;
};

// Where a test saves screenshots for a person to look at.
QString testOutputPath(const QString& fileName);
