#pragma once

#include <QString>

// The shell script that swaps the install folder once the program has ended.
// It is started as
//     /bin/sh tauschen.sh PID OLD NEW STAGE WORK
// and takes every path from its arguments, quoted at every use, so nothing
// the script text holds can change what it does.
namespace SwapScript {

// The script's file name inside the work folder.
QString fileName();
// Where a swap that renamed the install aside kept it: a hidden sibling,
// "." + its name + ".vor-update". The script no longer makes it; the start
// still puts one right that it finds.
QString backupPath(const QString& installed);
// Where the new folder is copied before the two exchange names: a hidden
// sibling on the same file system, "." + its name + ".nach-update". After the
// exchange it holds the previous version until the script removes it.
QString stagingPath(const QString& installed);
// The new release's own tool that exchanges the two names, relative to its folder.
QString exchangeTool();
// The whole script. Its header names the product and the release; of the
// release's label only letters, digits, blanks and ".-_()" are kept.
QString text(const QString& productCode, const QString& label);

}  // namespace SwapScript
