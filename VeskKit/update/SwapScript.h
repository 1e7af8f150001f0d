#pragma once

#include <QString>

// The shell script that swaps the install folder once the program has ended.
// It is started as
//     /bin/sh tauschen.sh PID OLD NEW STAGE WORK
// (STAGE: stagingPrefix(OLD); the lock lies in WORK's parent folder)
// and takes every path from its arguments, quoted at every use, so nothing
// the script text holds can change what it does.
namespace SwapScript {

// The script's file name inside the work folder.
QString fileName();
// Where a swap that renamed the install aside kept it: a hidden sibling,
// "." + its name + ".vor-update". The script no longer makes it; the start
// still puts one right that it finds.
QString backupPath(const QString& installed);
// The staging name of the swap scripts before this one: "." + its name +
// ".nach-update". The start still removes one of ours that it finds.
QString stagingPath(const QString& installed);
// Where the new folder is copied before the two exchange names: a hidden
// sibling on the same file system that the script makes under a fresh name,
// this prefix and 8 letters or digits. After the exchange it holds the
// previous version until the script removes it.
QString stagingPrefix(const QString& installed);
// Whether `name` (a file name in the install's folder) is a staging folder's
// name of a swap of `installed`, of this script or of the ones before.
bool isStagingName(const QString& installed, const QString& name);
// The swap lock, beside the work folders: one swap at a time, and the start's
// repair only while no swap runs.
QString lockFileName();
// What a swap that failed leaves in its work folder for the restarted
// program: one word of the outcomes below, followed by a line break.
QString resultFileName();
// The outcomes: the copy failed for lack of room, or otherwise; the exchange
// failed; the install was not the whole copy after the exchange.
inline constexpr const char* outcomeSpace = "space";
inline constexpr const char* outcomeCopy = "copy";
inline constexpr const char* outcomeExchange = "exchange";
inline constexpr const char* outcomeIncomplete = "incomplete";
// The new release's own tool that exchanges the two names, relative to its folder.
QString exchangeTool();
// The whole script. Its header names the product and the release; of the
// release's label only letters, digits, blanks and ".-_()" are kept.
QString text(const QString& productCode, const QString& label);

}  // namespace SwapScript
