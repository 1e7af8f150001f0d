#pragma once

#include <QString>
#include <QStringList>

// What a swap cut off by a kill, a logout or a power cut leaves beside the
// install folder, put right at the next start: the swap script copies the
// new version to a staging sibling first and then exchanges the two names in
// one step, so the install is whole at every instant and all that can be left
// is the staging folder (a partial copy, the unused copy, or the previous
// version after the exchange).
namespace UpdateRepair {

// Whether folder is a whole PellVesk install: a real folder (no link) with
// bin/pellvesk and a share/pellvesk/Info.json that names this program.
bool isCompleteInstall(const QString& folder);

// Finishes or undoes a cut-off swap of `installFolder`: a left-over staging
// folder is removed; a backup goes back into place while the install is
// missing or incomplete, and is removed once the install is complete. Only
// entries of this user that are no links are touched. Returns what was done,
// each line also written to the log; empty when there was nothing to do.
QStringList atStart(const QString& installFolder);

// What the program does at its start before anything reads its install: the
// repair above for the running install, then the sweep of old work folders.
void atProgramStart();

}  // namespace UpdateRepair
