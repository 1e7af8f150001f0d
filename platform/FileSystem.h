#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

// The few POSIX file operations whose Qt counterparts follow links, hide a
// failure or pick a place of their own.
namespace FileSystem {

// Any kind of entry at the path, a dangling link included.
bool entryExists(const QString& path);

// chmod(2); false when it failed.
bool setMode(const QString& path, mode_t mode);

// The names of a folder's entries ("." and ".." left out) in the order the
// file system lists them; nothing when the folder cannot be read.
std::optional<QStringList> listFolder(const QString& dir);

// Into the user's freedesktop trash, where a mis-click can be undone; where
// no trash of the user's own on the file's device takes it, it is deleted.
void trashOrDelete(const QString& file);

}  // namespace FileSystem
