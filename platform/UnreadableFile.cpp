/*
 * Renames an unreadable file to a timestamped name beside it. It opens the file's folder once and
 * renames within it using RENAME_NOREPLACE, so no existing file is ever replaced. Each name
 * already taken moves on to the next numbered suffix, and the outcome is logged either way.
 */
#include "UnreadableFile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace UnreadableFile {

std::optional<QString> keepAside(const QString& path, const QString& reason)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The stamp is UTC to the second, so two files kept aside in the same second collide and fall
    // to the numbered suffixes below.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString aside = name + QStringLiteral(".unreadable-") + stamp;
    // The rename works inside the file's own folder: the link or file at the
    // name moves, nothing it points to.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The open's errno is kept so the log can say why the folder could not be opened; each rename
    // that fails later replaces it with its own.
    int error = errno;
    std::optional<QString> kept;
    if (folder >= 0) {
        const QByteArray from = QFile::encodeName(name);
        // Attempt 1 takes the bare name, later ones add -2 up to -100. EEXIST tries the next; any
        // other error stops at once, and after 100 taken names nothing is kept.
        for (int attempt = 1; attempt <= 100 && !kept; ++attempt) {
            const QString candidate = attempt == 1 ? aside : aside + QStringLiteral("-%1").arg(attempt);
            if (::renameat2(folder, from.constData(), folder, QFile::encodeName(candidate).constData(),
                            RENAME_NOREPLACE)
                == 0)
                kept = candidate;
            else if ((error = errno) != EEXIST)
                break;
        }
        ::close(folder);
    }
    if (kept)
        qWarning().noquote() << "[PellVesk]" << info.absoluteFilePath()
                             << "could not be read (" + reason + "); kept aside as" << *kept;
    else
        qWarning().noquote() << "[PellVesk]" << info.absoluteFilePath()
                             << "could not be read (" + reason + ") nor kept aside ("
                                    + QString::fromLocal8Bit(std::strerror(error)) + "); it is not written over";
    return kept;
}

}  // namespace UnreadableFile
