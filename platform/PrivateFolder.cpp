#include "PrivateFolder.h"

#include "PlainFileName.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = 0700;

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

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

}  // namespace

PrivateFolder PrivateFolder::open(const QString& base, const QStringList& components)
{
    PrivateFolder folder;
    folder.m_path = QDir::cleanPath(base);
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
        folder.m_path += QLatin1Char('/') + component;
        if (!isPlainFileName(component)) {
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("not a plain folder name"), EINVAL);
            return folder;
        }
        const QByteArray name = QFile::encodeName(component);
        if (::mkdirat(fd, name.constData(), kFolderMode) != 0 && errno != EEXIST) {
            const int error = errno;
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("cannot create"), error);
            return folder;
        }
        const int child = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        if (info.st_uid != ::geteuid()) {
            closeKeepingErrno(fd);
            folder.fail(QStringLiteral("belongs to another user"), EPERM);
            return folder;
        }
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
    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx",
                      static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
        temporary = "." + target.left(64) + ".tmp-" + suffix;
        fd = ::openat(m_fd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create a file for ") + name, errno);
    }
    if (fd < 0)
        return fail(QStringLiteral("cannot create a file for ") + name, EEXIST);
    // The creation mode went through the umask; make it exactly what was asked.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(m_fd, temporary.constData(), m_fd, target.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        // The write has failed already and its reason is what counts; a
        // temporary file that cannot be removed is only untidy.
        const int saved = errno;
        ::unlinkat(m_fd, temporary.constData(), 0);
        errno = saved;
        return fail(QStringLiteral("cannot write ") + name, error);
    }
    return true;
}

bool PrivateFolder::renameWithoutReplacing(const QString& from, const QString& to)
{
    if (!isOpen())
        return false;
    if (!isPlainFileName(from) || !isPlainFileName(to))
        return fail(QStringLiteral("not a plain file name"), EINVAL);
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
    return isOpen() ? ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0) : -1;
}
