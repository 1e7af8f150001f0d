#pragma once

#include <QString>
#include <QStringList>

// What a swap cut off by a kill, a logout or a power cut leaves beside the
// install folder, put right at the next start: the swap script copies the
// new version to a staging sibling first and only then renames the install
// aside and the copy into its place, so at every instant either the install
// is complete or a complete backup lies next to it.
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

}  // namespace UpdateRepair
