/*
 * Opens a chain of folders below an absolute base, reaching each one past the base through its
 * parent's descriptor, checking that it is this user's and setting it to mode 0700. open() leaves
 * either an open descriptor or an error text. The write, rename and lookup calls work relative to
 * that descriptor, refuse names that are not plain file names and return false at once when
 * nothing is open.
 */
#include "PrivateFolder.h"

#include "AtomicFile.h"
#include "PlainFileName.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;

// Closes while keeping errno, so an error read after the close is still the one from before it.
int closeKeepingErrno(int fd)
{
    const int saved = errno;
    const int result = ::close(fd);
    errno = saved;
    return result;
}

// Makes every missing folder of path with mode 0700, parents first.
bool makePath(const QString& path, int* errorNumber)
{
    // Every part is made as an absolute prefix: "/home/u/.cache" makes "/home", then "/home/u",
    // then "/home/u/.cache". EEXIST passes even for a file; the open in open() then fails on it.
    const QString clean = QDir::cleanPath(path);
    QString built;
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        built += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(built);
        if (::mkdir(native.constData(), kFolderMode) == 0 || errno == EEXIST)
            continue;
        *errorNumber = errno;
        return false;
    }
    return true;
}

}  // namespace

PrivateFolder PrivateFolder::open(const QString& base, const QStringList& components)
{
    PrivateFolder folder;
    folder.m_path = QDir::cleanPath(base);
    // makePath() puts "/" before every part, so a relative base would be built from the root; it
    // is refused before anything is made.
    if (!QDir::isAbsolutePath(folder.m_path)) {
        folder.fail(QStringLiteral("not an absolute path"), EINVAL);
        return folder;
    }
    int makeError = 0;
    if (!makePath(folder.m_path, &makeError)) {
        folder.fail(QStringLiteral("cannot create"), makeError);
        return folder;
    }
    int fd = ::open(QFile::encodeName(folder.m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        folder.fail(QStringLiteral("cannot open"), errno);
        return folder;
    }
    for (const QString& component : components) {
        // The component is added before it is checked, so an error text names the rejected
        // component.
        folder.m_path += QLatin1Char('/') + component;
        if (!isPlainFileName(component)) {
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("not a plain folder name"), EINVAL);
            return folder;
        }
        const QByteArray name = QFile::encodeName(component);
        // Made relative to the parent's descriptor, so no path is looked up again from the root.
        if (::mkdirat(fd, name.constData(), kFolderMode) != 0 && errno != EEXIST) {
            const int error = errno;
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("cannot create"), error);
            return folder;
        }
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is taken before the parent is closed; the parent is closed either way, as only the
        // child is kept.
        const int openError = errno;
        closeKeepingErrno(fd);
        if (child < 0) {
            // ELOOP/ENOTDIR: a link or a file stands where the folder should be.
            folder.fail(QStringLiteral("cannot open"), openError);
            return folder;
        }
        fd = child;
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            const int error = errno;
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("cannot inspect"), error);
            return folder;
        }
        // The owner is read from the opened descriptor, so the folder checked is the one kept.
        if (info.st_uid != ::geteuid()) {
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("belongs to another user"), EPERM);
            return folder;
        }
        // Any bit past 0700, set-id and sticky bits included, triggers fchmod on the same
        // descriptor that was checked.
        if ((info.st_mode & 07777) != kFolderMode && ::fchmod(fd, kFolderMode) != 0) {
            const int error = errno;
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("cannot restrict"), error);
            return folder;
        }
    }
    folder.m_fd = fd;
    return folder;
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : m_fd(other.m_fd)
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error))
{
    other.m_fd = -1;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept
{
    if (this != &other) {
        // The old descriptor is closed before another is taken over; a self-move changes nothing.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
        other.m_fd = -1;
    }
    return *this;
}

PrivateFolder::~PrivateFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Always returns false, so callers can return its result as their own failure.
bool PrivateFolder::fail(const QString& what, int errorNumber)
{
    m_error = QStringLiteral("%1: %2: %3").arg(m_path, what, QString::fromLocal8Bit(std::strerror(errorNumber)));
    return false;
}

bool PrivateFolder::writeFile(const QString& name, const QByteArray& bytes, mode_t mode)
{
    if (!isOpen())
        return false;
    if (!isPlainFileName(name))
        return fail(QStringLiteral("not a plain file name: ") + name, EINVAL);
    // A nonzero result from writeAt is the error number; failedAt tells whether making the file or
    // writing it failed, which picks the text.
    AtomicFile::Stage failedAt = AtomicFile::Stage::creating;
    if (const int error = AtomicFile::writeAt(m_fd, name, bytes, mode, AtomicFile::Existing::replace, &failedAt))
        return fail((failedAt == AtomicFile::Stage::creating ? QStringLiteral("cannot create a file for ")
                                                             : QStringLiteral("cannot write "))
                        + name,
                    error);
    return true;
}

bool PrivateFolder::renameWithoutReplacing(const QString& from, const QString& to)
{
    if (!isOpen())
        return false;
    if (!isPlainFileName(from) || !isPlainFileName(to))
        return fail(QStringLiteral("not a plain file name"), EINVAL);
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when to exists, in the same step as the
    // rename.
    if (::renameat2(m_fd, QFile::encodeName(from).constData(), m_fd, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE)
        != 0)
        return fail(QStringLiteral("cannot rename ") + from, errno);
    return true;
}

bool PrivateFolder::contains(const QString& name) const
{
    struct stat info {};
    return isOpen() && isPlainFileName(name)
           && ::fstatat(m_fd, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int PrivateFolder::duplicateDescriptor() const
{
    // The copy is the caller's to close; this object's own descriptor stays open.
    return isOpen() ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
}
