#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>

// The signature of an install folder: share/pellvesk/files.sig holds a
// signed token whose payload lists every other file and link of the folder,
//     {"files": [{"path": "bin/pellvesk", "kind": "file", "size": 123,
//                 "sha256": "<64 hex digits>", "executable": true}, …]}
// with the SHA-256 of a file's contents or of a link's target text, a file's
// size in bytes, and whether the owner may execute the file. scripts/package
// writes it.
namespace FileListSignature {

// One entry of the list.
struct Listing {
    bool link = false;
    std::string sha256;
    bool executable = false;
    // A file's size; 0 for a link.
    qint64 size = 0;
};
// By path relative to the install folder.
using List = std::map<std::string, Listing>;

// A token is a few hundred bytes per entry; an install has a few dozen.
constexpr qint64 maxSignatureSize = 4 * 1024 * 1024;

// "share/pellvesk/files.sig", relative to the install folder.
QString signaturePath();

// The list a token carries, or nothing when the token does not verify with
// publicKey or its payload is not such a list.
std::optional<List> verifiedList(const QByteArray& token, const QString& publicKey);

// The folders that listed entries and the signature file lie in, relative
// to the install folder: the only folders an install may hold.
std::set<std::string> listedFolders(const List& list);

// The first entry of `folder` that breaks the signature, relative to it: the
// signature file itself when its token does not verify with publicKey or its
// list cannot be read; else, in sorted order, the first entry that is not
// listed or differs from its listing (a folder counts as listed when a listed
// entry lies in it); else the first listed entry that is missing. Nothing
// when the folder matches its list exactly. Blocks while it reads the files.
std::optional<QString> firstMismatch(const QString& folder, const QString& publicKey);

}  // namespace FileListSignature
