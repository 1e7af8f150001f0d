#pragma once

#include "AppFacts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// This process's os-release, for as long as it lives: a file of the test's
// own in place of /etc/os-release, so that what reports and requests say of
// the system is known.
class ScopedOsRelease {
public:
    explicit ScopedOsRelease(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("os-release"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        setOsReleaseFilesForTesting({path});
    }
    ~ScopedOsRelease() { setOsReleaseFilesForTesting({}); }
    ScopedOsRelease(const ScopedOsRelease&) = delete;
    ScopedOsRelease& operator=(const ScopedOsRelease&) = delete;

    // A system that names itself in every way os-release allows.
    static QByteArray testix() { return "PRETTY_NAME=\"Testix 7 (Probe)\"\nNAME=\"Testix\"\nVERSION_ID=\"7\"\n"; }

private:
    QTemporaryDir m_dir;
};
