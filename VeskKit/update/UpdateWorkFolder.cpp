#include "UpdateWorkFolder.h"

#include "Paths.h"
#include "PrivateFolder.h"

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
    // The parent must be a real folder of this user (made 0700 where missing,
    // never reached through a link); the work folder itself is always new.
    const PrivateFolder parent = PrivateFolder::open(Paths::cacheHome(), {QStringLiteral("PellVesk")});
    if (!parent.isOpen())
        throw std::runtime_error(parent.error().toStdString());
    const QString folder = parent.path() + QStringLiteral("/VeskKit-Update-")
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
