#pragma once

#include <QString>

#include <optional>

// A settings or state file that exists but cannot be read as what it must be
// may still hold what a person wants back. Before anything is written over it,
// it is renamed beside itself:
//
//     NAME.unreadable-<UTC yyyyMMddTHHmmssZ>   ("-2", "-3" … when that is taken)
//
// never replacing another file, with its mode as it was, and one line to the log.
namespace UnreadableFile {

// The new name (no folder), or nothing when the file could not be moved: then
// nothing may be written over it. reason: why it was refused, for the log.
std::optional<QString> keepAside(const QString& path, const QString& reason);

}  // namespace UnreadableFile
