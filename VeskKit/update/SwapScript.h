#pragma once

#include <QString>

// The shell script that swaps the install folder once the program has ended.
// It is started as
//     /bin/sh tauschen.sh PID OLD NEW STAGE BACKUP WORK
// and takes every path from its arguments, quoted at every use, so nothing
// the script text holds can change what it does.
namespace SwapScript {

// The script's file name inside the work folder.
QString fileName();
// Where the installed folder waits during the swap: a hidden sibling,
// "." + its name + ".vor-update".
QString backupPath(const QString& installed);
// Where the new folder is copied before it takes the installed one's place:
// a hidden sibling on the same file system, "." + its name + ".nach-update".
QString stagingPath(const QString& installed);
// The whole script. Its header names the product and the release; of the
// release's label only letters, digits, blanks and ".-_()" are kept.
QString text(const QString& productCode, const QString& label);

}  // namespace SwapScript
