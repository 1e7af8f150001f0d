/*
 * Takes the swap lock as an exclusive flock that never waits. A SwapLock owns the open descriptor,
 * so the lock lasts as long as that object, or the one it is moved into, and ends when the
 * descriptor is closed.
 */
#include "SwapLock.h"

#include "Paths.h"
#include "PrivateFolder.h"
#include "SwapScript.h"
#include "UpdateWorkFolder.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QString SwapLock::path()
{
    return UpdateWorkFolder::parentFolder() + QLatin1Char('/') + SwapScript::lockFileName();
}

SwapLock SwapLock::tryTake()
{
    // The folder is the user's alone (0700, no link on the way).
    const PrivateFolder parent = PrivateFolder::open(Paths::cacheHome(), {QStringLiteral("PellVesk")});
    // When the private folder cannot be opened, the lock counts as not held.
    if (!parent.isOpen())
        return SwapLock(-1);
    return tryTake(path());
}

SwapLock SwapLock::tryTake(const QString& path)
{
    // O_NOFOLLOW refuses a link standing at the lock's name, and O_CLOEXEC keeps the descriptor
    // out of programs started later.
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return SwapLock(-1);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return SwapLock(-1);
    }
    return SwapLock(fd);
}

SwapLock::SwapLock(SwapLock&& other) noexcept
    : m_fd(other.m_fd)
{
    other.m_fd = -1;
}

SwapLock::~SwapLock()
{
    if (m_fd >= 0)
        close(m_fd);
}
