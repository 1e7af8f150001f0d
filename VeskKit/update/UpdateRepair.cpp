#include "UpdateRepair.h"

#include "Bundle.h"
#include "SwapScript.h"
#include "UpdateWorkFolder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Entry { missing, ours, foreign };

// A link, or anything of another user, is never ours to move or remove.
Entry entryAt(const QString& path)
{
    struct stat status {};
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? Entry::missing : Entry::foreign;
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode) || status.st_uid != geteuid())
        return Entry::foreign;
    return Entry::ours;
}

}  // namespace

namespace UpdateRepair {

bool isCompleteInstall(const QString& folder)
{
    const QFileInfo info(folder);
    const QFileInfo program(folder + QStringLiteral("/bin/pellvesk"));
    if (info.isSymLink() || !info.isDir() || program.isSymLink() || !program.isFile())
        return false;
    return Bundle(folder).identifier() == Bundle::applicationIdentifier();
}

QStringList atStart(const QString& installFolder)
{
    QStringList done;
    const auto note = [&](const QString& line) {
        done.append(line);
        qWarning().noquote() << "[PellVesk] update:" << line;
    };
    const QString staging = SwapScript::stagingPath(installFolder);
    const QString backup = SwapScript::backupPath(installFolder);

    switch (entryAt(staging)) {
    case Entry::missing:
        break;
    case Entry::ours:
        if (UpdateWorkFolder::removeTree(staging))
            note(QStringLiteral("removed the copy of a cut-off update, ") + staging);
        else
            note(QStringLiteral("could not remove the copy of a cut-off update, ") + staging);
        break;
    case Entry::foreign:
        note(staging + QStringLiteral(" is not ours; left as it is"));
        break;
    }

    switch (entryAt(backup)) {
    case Entry::missing:
        return done;
    case Entry::foreign:
        note(backup + QStringLiteral(" is not ours; left as it is"));
        return done;
    case Entry::ours:
        break;
    }
    if (isCompleteInstall(installFolder)) {
        // The swap went through and was cut off before it cleaned up.
        if (UpdateWorkFolder::removeTree(backup))
            note(QStringLiteral("removed the previous version kept during an update, ") + backup);
        else
            note(QStringLiteral("could not remove the previous version kept during an update, ") + backup);
        return done;
    }
    if (!isCompleteInstall(backup)) {
        note(QStringLiteral("neither ") + installFolder + QStringLiteral(" nor ") + backup
             + QStringLiteral(" is a whole install; both left as they are"));
        return done;
    }
    switch (entryAt(installFolder)) {
    case Entry::foreign:
        note(installFolder + QStringLiteral(" is not ours; ") + backup + QStringLiteral(" left beside it"));
        return done;
    case Entry::ours:
        if (!UpdateWorkFolder::removeTree(installFolder)) {
            note(QStringLiteral("could not remove the incomplete install ") + installFolder);
            return done;
        }
        break;
    case Entry::missing:
        break;
    }
    // Never over something that appeared in between.
    if (renameat2(AT_FDCWD, QFile::encodeName(backup).constData(), AT_FDCWD,
                  QFile::encodeName(installFolder).constData(), RENAME_NOREPLACE)
        != 0) {
        note(QStringLiteral("could not put ") + backup + QStringLiteral(" back to ") + installFolder
             + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
        return done;
    }
    note(QStringLiteral("put the installed version back from a cut-off update, ") + installFolder);
    return done;
}

void atProgramStart()
{
    atStart(Bundle::main().path());
    UpdateWorkFolder::sweep();
}

}  // namespace UpdateRepair
