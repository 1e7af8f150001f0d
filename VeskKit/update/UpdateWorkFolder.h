#pragma once

#include <QString>

// The private folder of one installation attempt: the package, the unpacked
// install folder "neu" and the swap script. It lies in the user's own cache
// ($XDG_CACHE_HOME/PellVesk, 0700), not in the shared /tmp, under a name
// nobody can guess in advance.
namespace UpdateWorkFolder {

// Makes a new "VeskKit-Update-<UUID>" (0700); fails rather than take one
// that exists. Throws std::runtime_error with the system's reason.
QString create();
// The folder the work folders are made in.
QString parentFolder();
// Removes a work folder and everything in it (links, not their targets).
void remove(const QString& folder);

}  // namespace UpdateWorkFolder
