#pragma once

#include <QString>

// Where PellVesk keeps its files on Linux, and where its install tree lies.
namespace Paths {

// $XDG_DATA_HOME, else ~/.local/share (stands in for Application Support).
QString dataHome();
// $XDG_CONFIG_HOME, else ~/.config.
QString configHome();
// $XDG_CACHE_HOME, else ~/.cache (per user, on disk: stands in for the user's
// temporary directory, which on Linux would be the shared /tmp).
QString cacheHome();
// $XDG_STATE_HOME, else ~/.local/state: what outlives a run without being a
// document (logs, history, crash reports).
QString stateHome();
// Folder of the running program (bin/ of the install or build tree).
QString binDir();
// <prefix>/libexec/pellvesk and <prefix>/share/pellvesk next to binDir().
QString libexecDir();
QString shareDir();

}  // namespace Paths
