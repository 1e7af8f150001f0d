#include "BoundedFile.h"

#include "FileDescriptor.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

BoundedFile::Result refused(BoundedFile::Outcome outcome, int error = 0)
{
    BoundedFile::Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

}  // namespace

BoundedFile::Result BoundedFile::read(const QString& path, qint64 limit, Options options)
{
    if (path.isEmpty())
        return refused(Outcome::missing, ENOENT);
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!options.followLinks)
        flags |= O_NOFOLLOW;
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), flags));
    if (file.fd() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return refused(Outcome::missing, error);
        if (error == ELOOP && !options.followLinks)
            return refused(Outcome::link);
        // A socket node cannot be opened at all; a device without its driver says so too.
        if (error == ENXIO || error == ENODEV)
            return refused(Outcome::notRegular);
        // A device we may not open is still no file: say which of the two it is.
        struct stat info {};
        if ((error == EACCES || error == EPERM) && ::stat(QFile::encodeName(path).constData(), &info) == 0
            && !S_ISREG(info.st_mode))
            return refused(Outcome::notRegular);
        return refused(Outcome::unreadable, error);
    }
    // Judged on the open descriptor: what the path names cannot change between the look and the read.
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return refused(Outcome::unreadable, errno);
    if (!S_ISREG(info.st_mode))
        return refused(Outcome::notRegular);
    if ((options.ownedByUser && info.st_uid != ::geteuid()) || (options.ownedByRoot && info.st_uid != 0))
        return refused(Outcome::notOwned);
    if (options.writableByOwnerOnly && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refused(Outcome::writableByOthers);
    // The size fstat gives may be stale or, in /proc and /sys, say nothing:
    // the read itself decides.
    if (info.st_size > limit)
        return refused(Outcome::tooBig);

    QByteArray data;
    data.reserve(qsizetype(std::min<qint64>(std::max<qint64>(info.st_size, 0), limit) + 1));
    char buffer[16384];
    while (data.size() <= limit) {
        const qint64 wanted = std::min<qint64>(qint64(sizeof buffer), limit + 1 - data.size());
        const ssize_t n = ::read(file.fd(), buffer, std::size_t(wanted));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refused(Outcome::unreadable, errno);
        if (n == 0)
            break;
        data.append(buffer, qsizetype(n));
    }
    if (data.size() > limit)
        return refused(Outcome::tooBig);
    Result result;
    result.outcome = Outcome::read;
    result.data = std::move(data);
    return result;
}

QString BoundedFile::describe(const Result& result, qint64 limit)
{
    switch (result.outcome) {
    case Outcome::read:
        return QStringLiteral("read");
    case Outcome::missing:
        return QStringLiteral("missing");
    case Outcome::notRegular:
        return QStringLiteral("not a regular file (a folder, pipe, device or socket)");
    case Outcome::tooBig:
        return QStringLiteral("larger than %1 bytes").arg(limit);
    case Outcome::link:
        return QStringLiteral("a link");
    case Outcome::notOwned:
        return QStringLiteral("belongs to another user");
    case Outcome::writableByOthers:
        return QStringLiteral("writable by others");
    case Outcome::unreadable:
        break;
    }
    return QStringLiteral("unreadable: ") + QString::fromLocal8Bit(std::strerror(result.error));
}
