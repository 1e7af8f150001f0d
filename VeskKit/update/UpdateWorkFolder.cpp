#include "UpdateWorkFolder.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace {

[[noreturn]] void fail(const QString& path, int error)
{
    throw std::runtime_error(path.toStdString() + ": " + std::strerror(error));
}

}  // namespace

namespace UpdateWorkFolder {

QString parentFolder() { return Paths::cacheHome() + QStringLiteral("/PellVesk"); }

QString create()
{
    const QString cache = Paths::cacheHome();
    if (!QDir().mkpath(cache))
        fail(cache, errno ? errno : EACCES);
    const QString parent = parentFolder();
    if (mkdir(QFile::encodeName(parent).constData(), 0700) != 0 && errno != EEXIST)
        fail(parent, errno);
    const QString folder = parent + QStringLiteral("/VeskKit-Update-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        fail(folder, errno);
    return folder;
}

void remove(const QString& folder)
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

}  // namespace UpdateWorkFolder
