/*
 * Writes the data to a mkostemp file in the target's folder, sets its final mode, syncs and closes
 * it. It then either renames the file over the target or, when an existing file must stay,
 * hard-links it to the target's name. currentUmask supplies the default mode without changing the
 * process umask, and writeAll loops until every byte is written. On failure the temporary file is
 * removed and the errno of the first failing step is returned.
 */
#include "AtomicFile.h"

#include <QFile>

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
    // Reads the Umask line of /proc/self/status; when the file or the line is missing, 022 is
    // assumed.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, status)) {
            // %o reads the value as octal, and the space matches any whitespace, so "Umask:\t0077"
            // gives 077.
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
    // A short write moves the pointer on and writes the rest; EINTR retries the same write.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 would loop forever, so it fails and sets EIO so the caller still
        // gets an errno.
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

}  // namespace

int AtomicFile::write(const QString& path, const QByteArray& data, std::optional<mode_t> mode, Existing existing)
{
    const QByteArray target = QFile::encodeName(path);
    if (target.isEmpty())
        return ENOENT;
    // Splits the path: "a.conf" has folder ".", "/x" has folder "/", and "/etc/wg/a.conf" gives
    // the temporary name "/etc/wg/.a.conf.XXXXXX".
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : target.left(slash));
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);
    QByteArray temp = dir + "/." + base + ".XXXXXX";

    // An explicit mode wins; otherwise an existing target keeps its permission bits; otherwise the
    // umask applies, so 0666 with umask 022 gives 0644.
    mode_t finalMode = 0;
    struct stat existingStat {};
    if (mode)
        finalMode = *mode;
    else if (::stat(target.constData(), &existingStat) == 0)
        finalMode = existingStat.st_mode & 07777;
    else
        finalMode = 0666 & ~currentUmask();

    // mkostemp writes the unique suffix over the X's inside temp itself, so the later link, rename
    // and unlink see the real name.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    // Short-circuiting keeps the errno of the first step that fails; fsync comes before the name
    // change, so the target name gets data that has already been synced.
    if (!writeAll(fd, data) || ::fchmod(fd, finalMode) != 0 || ::fsync(fd) != 0)
        error = errno;
    // A failing close is reported only when nothing failed earlier.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        // With keep, link fails with EEXIST when the target exists; the temporary name is unlinked
        // either way, so on success the target is the file's only name.
        if (existing == Existing::keep) {
            // link() refuses to replace, so a file that appeared meanwhile survives.
            if (::link(temp.constData(), target.constData()) != 0)
                error = errno;
            ::unlink(temp.constData());
            return error;
        }
        // rename swaps the target in one step, so readers see either the old file or the new one.
        if (::rename(temp.constData(), target.constData()) == 0)
            return 0;
        error = errno;
    }
    ::unlink(temp.constData());
    return error;
}
