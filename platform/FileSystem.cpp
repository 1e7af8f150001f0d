#include "FileSystem.h"

#include "Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user's freedesktop trash, when it is there (or can be made) as a folder
// of the user's own on the file's device. QFile::moveToTrash() cannot be left
// to find out: where it fails to make the trash folder it moves the file into
// "files/" below the current folder instead.
bool homeTrashTakes(const QString& file)
{
    const QString trash = Paths::dataHome() + QStringLiteral("/Trash");
    for (const QString& dir : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        const QByteArray path = QFile::encodeName(dir);
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
    }
    struct stat source {
    }, target{};
    return ::stat(QFile::encodeName(file).constData(), &source) == 0
           && ::stat(QFile::encodeName(trash).constData(), &target) == 0 && source.st_dev == target.st_dev;
}

}  // namespace

namespace FileSystem {

bool entryExists(const QString& path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

std::optional<QStringList> listFolder(const QString& dir)
{
    DIR* handle = ::opendir(QFile::encodeName(dir).constData());
    if (!handle)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(handle)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(handle);
    return names;
}

void trashOrDelete(const QString& file)
{
    QString inTrash;
    if (homeTrashTakes(file) && QFile::moveToTrash(file, &inTrash)) {
        // Anywhere but an absolute place is not the trash: the file goes after all.
        if (!QDir::isAbsolutePath(inTrash))
            ::unlink(QFile::encodeName(inTrash).constData());
        return;
    }
    ::unlink(QFile::encodeName(file).constData());
}

}  // namespace FileSystem
