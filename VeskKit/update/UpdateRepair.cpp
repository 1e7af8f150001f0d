/*
 * Implements the start-up repair. With the swap lock held, it scans the install folder's parent
 * for staging names and removes each one that is a real directory of this user. It then decides
 * the backup's fate by which of the install and the backup is a complete install. Every removal or
 * move is preceded by entryAt, and each action or refusal is added to the returned list and
 * logged.
 */
#include "UpdateRepair.h"

#include "Bundle.h"
#include "SwapLock.h"
#include "SwapScript.h"
#include "UpdateWorkFolder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// missing means lstat found nothing (ENOENT). ours means a real directory owned by the effective
// user. foreign means everything else.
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
    return Bundle::isInstallFolder(folder) && Bundle(folder).identifier() == Bundle::applicationIdentifier();
}

QStringList atStart(const QString& installFolder)
{
    // The lock is taken here and passed on. When it is not held, the overload below only notes
    // that and returns.
    const SwapLock lock = SwapLock::tryTake();
    return atStart(installFolder, lock);
}

QStringList atStart(const QString& installFolder, const SwapLock& lock)
{
    QStringList done;
    const auto note = [&](const QString& line) {
        done.append(line);
        qWarning().noquote() << "[PellVesk] update:" << line;
    };
    // A swap in progress owns everything beside the install until it ends.
    if (!lock.held()) {
        note(QStringLiteral("a swap of ") + installFolder + QStringLiteral(" may be running; nothing repaired"));
        return done;
    }
    const QString backup = SwapScript::backupPath(installFolder);

    // Every staging folder is the copy of a cut-off swap: a partial copy, the
    // copy that never went in, or the previous version after the exchange.
    const QString parent = QFileInfo(installFolder).absolutePath();
    const QStringList siblings =
        QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : siblings) {
        if (!SwapScript::isStagingName(installFolder, name))
            continue;
        const QString staging = parent + QLatin1Char('/') + name;
        switch (entryAt(staging)) {
        case Entry::missing:
            // The entry vanished between the listing and this check.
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
    // A complete install beside a backup of ours means the exchange happened, so the backup is the
    // old version and is removed.
    if (isCompleteInstall(installFolder)) {
        // The swap went through and was cut off before it cleaned up.
        if (UpdateWorkFolder::removeTree(backup))
            note(QStringLiteral("removed the previous version kept during an update, ") + backup);
        else
            note(QStringLiteral("could not remove the previous version kept during an update, ") + backup);
        return done;
    }
    // When neither folder is complete, there is no whole copy to keep, so nothing is touched.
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
        // The incomplete install has to go first, because the rename below refuses to replace an
        // existing entry.
        if (!UpdateWorkFolder::removeTree(installFolder)) {
            note(QStringLiteral("could not remove the incomplete install ") + installFolder);
            return done;
        }
        break;
    // With no install present, the backup is simply renamed into its place.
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
    // The returned notes are not used here; they are still written to the log.
    atStart(Bundle::main().path());
    UpdateWorkFolder::sweep();
}

}  // namespace UpdateRepair
