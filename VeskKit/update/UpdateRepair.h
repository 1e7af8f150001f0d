#pragma once

#include <QString>
#include <QStringList>

class SwapLock;

// What a swap cut off by a kill, a logout or a power cut leaves beside the
// install folder, put right at the next start: the swap script copies the
// new version to a staging sibling first and then exchanges the two names in
// one step, so the install is whole at every instant and all that can be left
// are staging folders (a partial copy, the unused copy, or the previous
// version after the exchange). Nothing is touched while a swap holds the
// swap lock: what lies there then is the running swap's.
namespace UpdateRepair {

// Whether folder is a whole PellVesk install: an install folder
// (Bundle::isInstallFolder) whose share/pellvesk/Info.json names this program.
bool isCompleteInstall(const QString& folder);

// Finishes or undoes a cut-off swap of `installFolder`, holding the swap lock
// (SwapLock::tryTake), and does nothing while another holds it: left-over
// staging folders are removed; a backup goes back into place while the install is
// missing or incomplete, and is removed once the install is complete. Only
// entries of this user that are no links are touched. Returns what was done,
// each line also written to the log; empty when there was nothing to do.
QStringList atStart(const QString& installFolder);
// The same under a lock the caller took; nothing when it is not held.
QStringList atStart(const QString& installFolder, const SwapLock& lock);

// What the program does at its start before anything reads its install: the
// repair above for the running install, then the sweep of old work folders.
void atProgramStart();

}  // namespace UpdateRepair
