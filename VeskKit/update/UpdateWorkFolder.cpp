/*
 * Makes, removes and inspects the work folders of update attempts under the user's cache folder
 * PellVesk. create() gets the parent through PrivateFolder and then makes a new child with an
 * exclusive mkdir. Removal always starts in removeTree, which uses lstat to check that the path is
 * this user's and no link. It then hands the entry to removeAt, which walks it with
 * descriptor-relative calls. sweep and takeSwapOutcome both list the parent for names with the
 * work prefix and remove only the entries that pass the same ownership checks.
 */
#include "UpdateWorkFolder.h"

#include "BoundedFile.h"
#include "Paths.h"
#include "PrivateFolder.h"
#include "SwapScript.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The prefix names every new folder and is also the pattern that sweep and takeSwapOutcome list
// by, so folders made under another prefix are never found again.
const QString workPrefix = QStringLiteral("VeskKit-Update-");

[[noreturn]] void fail(const QString& path, int error)
{
    throw std::runtime_error(path.toStdString() + ": " + std::strerror(error));
}

// Removes `name` below the open folder `parent`; false when anything stays.
// Folders are opened without following links, so a link is removed itself.
bool removeAt(int parent, const char* name)
{
    struct stat status {};
    // ENOENT counts as success, since something already gone leaves nothing behind.
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    // A folder without owner rwx (a release may ship one) cannot be emptied.
    if ((status.st_mode & S_IRWXU) != S_IRWXU && status.st_uid == geteuid())
        fchmodat(parent, name, (status.st_mode & 07777) | S_IRWXU, 0);
    // O_NOFOLLOW makes the open fail when the entry became a link after the fstatat above, so a
    // link's target is never walked into.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* folder = fdopendir(fd);
    if (!folder) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The call comes before `&& ok`, so every entry is still tried after one has failed.
        ok = removeAt(dirfd(folder), entry->d_name) && ok;
    }
    closedir(folder);
    // The folder itself goes only once all its children did; a failed child keeps the result false
    // even if rmdir were tried.
    return ok && (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

void logLeft(const QString& path)
{
    qWarning().noquote() << "[PellVesk] update: could not remove" << path;
}

}  // namespace

namespace UpdateWorkFolder {

QString parentFolder()
{
    return Paths::cacheHome() + QStringLiteral("/PellVesk");
}

QString create()
{
    // The parent must be a real folder of this user (made 0700 where missing,
    // never reached through a link); the work folder itself is always new.
    const PrivateFolder parent = PrivateFolder::open(Paths::cacheHome(), {QStringLiteral("PellVesk")});
    if (!parent.isOpen())
        throw std::runtime_error(parent.error().toStdString());
    const QString folder =
        parent.path() + QLatin1Char('/') + workPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir fails with EEXIST rather than take over an existing folder; the umask can only narrow
    // the 0700.
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        fail(folder, errno);
    return folder;
}

bool remove(const QString& folder)
{
    // An empty path means no folder was made, which counts as removed.
    return folder.isEmpty() || removeTree(folder);
}

bool removeTree(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat status {};
    if (lstat(bytes.constData(), &status) != 0)
        return errno == ENOENT;
    // A link or a folder of another user is left in place and logged, not followed or removed.
    if (S_ISLNK(status.st_mode) || status.st_uid != geteuid()) {
        logLeft(path);
        return false;
    }
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // removeAt works relative to this descriptor, so the last name is checked again by fstatat.
    const int fd = open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool removed = fd >= 0 && removeAt(fd, name.constData());
    if (fd >= 0)
        close(fd);
    if (!removed)
        logLeft(path);
    return removed;
}

void sweep(std::chrono::seconds age)
{
    const QString parent = parentFolder();
    // With the default 24 hours and now at T, before is T-86400: a folder changed at T-90000 is
    // removed, one changed at T-3600 is kept.
    const std::time_t before = std::time(nullptr) - std::time_t(age.count());
    const QStringList names = QDir(parent).entryList(
        {workPrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = parent + QLatin1Char('/') + name;
        struct stat status {};
        if (lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        // The folder's own mtime changes only when entries directly inside it are added, removed
        // or renamed.
        if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || status.st_mtime >= before)
            continue;
        if (removeTree(path))
            qInfo().noquote() << "[PellVesk] update: removed the old work folder" << path;
    }
}

std::optional<QString> takeSwapOutcome()
{
    const QString parent = parentFolder();
    const QStringList names = QDir(parent).entryList(
        {workPrefix + QLatin1Char('*')}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::optional<QString> newest;
    std::time_t newestTime = 0;
    BoundedFile::Options options;
    options.followLinks = false;
    options.ownedByUser = true;
    for (const QString& name : names) {
        const QString folder = parent + QLatin1Char('/') + name;
        struct stat status {};
        if (lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != geteuid())
            continue;
        const QString resultPath = folder + QLatin1Char('/') + SwapScript::resultFileName();
        struct stat result {};
        if (lstat(QFile::encodeName(resultPath).constData(), &result) != 0)
            continue;
        // Reads at most 64 bytes, refuses links and files of other users; any failure gives an
        // empty word, which is never taken as an outcome.
        const BoundedFile::Result file = BoundedFile::read(resultPath, 64, options);
        const QString word = file ? QString::fromUtf8(file.data).trimmed() : QString();
        // With >=, a tie in mtime goes to the folder listed later.
        if (!word.isEmpty() && (!newest || result.st_mtime >= newestTime)) {
            newest = word;
            newestTime = result.st_mtime;
        }
        // The folder goes even when its word was empty or unreadable, so one outcome is reported
        // at most once.
        removeTree(folder);
    }
    if (newest)
        qWarning().noquote() << "[PellVesk] update: the last swap failed:" << *newest;
    return newest;
}

}  // namespace UpdateWorkFolder
