#pragma once

#include <QString>

// Unpacking an update package (a zip) without letting it reach outside the
// folder it is unpacked into, nor write more than its signed list names.
namespace PackageArchive {

// Unpacks the zip at `archive` into the existing folder `into`. The zip holds
// one release folder; its signed list (share/pellvesk/files.sig inside it)
// is read and verified with publicKey first, and only what it lists is
// written: no file larger than its listed size, nothing past their total.
// Every entry's name must be UTF-8 and relative, without empty, "." or ".."
// parts (a folder's may end in "/"). Only files, folders and links are taken;
// a link's target must be relative and stay inside the release folder; no
// entry may lead through a link. Owners and setuid, setgid and sticky bits
// are never restored; folders always get owner rwx.
// Throws UpdateError: tool("libarchive", …) with the first entry that breaks
// these rules; tool("signature", path) for the signed list itself or an
// entry it does not list; damaged() for an entry larger than listed;
// notAnApp() when there is not exactly one release folder; diskFull() when
// the disk has no room left.
void unpack(const QString& archive, const QString& into, const QString& publicKey);

// Whether a link at `linkPath` (relative, "/"-separated) pointing to `target`
// stays inside the folder the paths are relative to, whatever the other links
// in it point to: the target is relative, and its ".." steps come first and
// climb no higher than the link's own folder, counted in the link path's
// names ("." and empty parts are none; a ".." in it never stays inside).
bool linkStaysInside(const QString& linkPath, const QString& target);

}  // namespace PackageArchive
