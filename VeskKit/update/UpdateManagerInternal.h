#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// What the updater's own sources share; nobody else includes this.
namespace UpdateManagerInternal {

// Only bin, libexec and share at the top, each a real folder.
inline bool hasInstallLayout(const QString& folder)
{
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList own{QStringLiteral("bin"), QStringLiteral("libexec"), QStringLiteral("share")};
    for (const QString& entry : entries) {
        const QFileInfo info(folder + QLatin1Char('/') + entry);
        if (!own.contains(entry) || info.isSymLink() || !info.isDir())
            return false;
    }
    return true;
}

}  // namespace UpdateManagerInternal
