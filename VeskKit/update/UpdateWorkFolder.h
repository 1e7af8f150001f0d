#pragma once

#include <QString>

#include <chrono>
#include <optional>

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
// Removes a work folder and everything in it (links, not their targets);
// false, with a line to the log, when something is left.
bool remove(const QString& folder);
// Removes path and everything below it when it is this user's and no link,
// also where a release made folders read-only. True when nothing is left;
// otherwise a line to the log says what stayed.
bool removeTree(const QString& path);
// Removes this user's work folders (no links) that were last changed more
// than `age` ago: those a crash or a kill left behind.
void sweep(std::chrono::seconds age = std::chrono::hours(24));
// The outcome a failed swap left in its work folder for this start
// (SwapScript::resultFileName(), one of SwapScript's outcome words), the
// newest where there are several; every work folder that holds one is
// removed. Nothing when no swap failed.
std::optional<QString> takeSwapOutcome();

}  // namespace UpdateWorkFolder
