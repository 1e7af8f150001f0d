#include "AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process umask without changing it (umask() itself would, for a moment,
// for every thread).
mode_t currentUmask()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    return 022;
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    std::size_t left = static_cast<std::size_t>(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a new hidden file beside target in folder, mode 0600; its name goes to
// temporary. -1 with errno set when none can be made.
int createTemporary(int folder, const QByteArray& target, QByteArray* temporary)
{
    // The target's name is cut short, so that a long name still leaves room
    // for the suffix.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%016llx",
                      static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
        *temporary = "." + target.left(64) + ".tmp-" + suffix;
        const int fd =
            ::openat(folder, temporary->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

int AtomicFile::write(const QString& path, const QByteArray& data, std::optional<mode_t> mode, Existing existing)
{
    const QByteArray target = QFile::encodeName(path);
    if (target.isEmpty())
        return ENOENT;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);
    // O_PATH: a folder the user may write and enter but not list still takes the file.
    const int folder = ::open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return errno;
    const int error = writeAt(folder, QFile::decodeName(base), data, mode, existing);
    ::close(folder);
    return error;
}

int AtomicFile::writeAt(int folder, const QString& name, const QByteArray& data, std::optional<mode_t> mode,
                        Existing existing, Stage* failedAt)
{
    if (failedAt)
        *failedAt = Stage::creating;
    const QByteArray target = QFile::encodeName(name);
    if (target.isEmpty())
        return EINVAL;

    mode_t finalMode = 0;
    struct stat existingStat {};
    if (mode)
        finalMode = *mode;
    else if (::fstatat(folder, target.constData(), &existingStat, 0) == 0)
        finalMode = existingStat.st_mode & 07777;
    else
        finalMode = 0666 & ~currentUmask();

    QByteArray temp;
    const int fd = createTemporary(folder, target, &temp);
    if (fd < 0)
        return errno;
    if (failedAt)
        *failedAt = Stage::writing;
    int error = 0;
    if (!writeAll(fd, data) || ::fchmod(fd, finalMode) != 0 || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        if (existing == Existing::keep) {
            // link() refuses to replace, so a file that appeared meanwhile survives.
            if (::linkat(folder, temp.constData(), folder, target.constData(), 0) != 0)
                error = errno;
            ::unlinkat(folder, temp.constData(), 0);
            return error;
        }
        if (::renameat(folder, temp.constData(), folder, target.constData()) == 0)
            return 0;
        error = errno;
    }
    // The write has failed already and its reason is what counts; a temporary
    // file that cannot be removed is only untidy.
    ::unlinkat(folder, temp.constData(), 0);
    return error;
}
