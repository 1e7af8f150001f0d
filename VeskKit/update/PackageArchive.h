#pragma once

#include <QString>

// Unpacking an update package (a zip) without letting it reach outside the
// folder it is unpacked into.
namespace PackageArchive {

// Unpacks the zip at `archive` into the existing folder `into`. Only files,
// folders and links are taken; a link's target must be relative and stay
// inside the release's own folder (the entry's first component); no entry
// may be absolute, climb with "..", or lead through a link. Owners and
// setuid, setgid and sticky bits are never restored; folders always get
// owner rwx.
// Throws UpdateError::tool("libarchive", …) with the first problem.
void unpack(const QString& archive, const QString& into);

// Whether a link at `linkPath` (relative, "/"-separated) pointing to `target`
// stays inside the folder the paths are relative to, whatever the other links
// in it point to: the target is relative, and its ".." steps come first and
// climb no higher than the link's own folder.
bool linkStaysInside(const QString& linkPath, const QString& target);

}  // namespace PackageArchive
