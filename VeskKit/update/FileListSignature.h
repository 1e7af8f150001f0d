#pragma once

#include <QString>

#include <optional>

// The signature of an install folder: share/pellvesk/files.sig holds a
// signed token whose payload lists every other file and link of the folder,
//     {"files": [{"path": "bin/pellvesk", "kind": "file",
//                 "sha256": "<64 hex digits>", "executable": true}, …]}
// with the SHA-256 of a file's contents or of a link's target text, and
// whether the owner may execute the file. scripts/package writes it.
namespace FileListSignature {

// "share/pellvesk/files.sig", relative to the install folder.
QString signaturePath();

// The first entry of `folder` that breaks the signature, relative to it: the
// signature file itself when its token does not verify with publicKey or its
// list cannot be read; else, in sorted order, the first entry that is not
// listed or differs from its listing (a folder counts as listed when a listed
// entry lies in it); else the first listed entry that is missing. Nothing
// when the folder matches its list exactly. Blocks while it reads the files.
std::optional<QString> firstMismatch(const QString& folder, const QString& publicKey);

}  // namespace FileListSignature
