/*
 * Reads the signed file list of an install folder and compares the folder against it. verifiedList
 * turns a token into a List, refusing the whole list at the first malformed or duplicate entry.
 * listedFolders derives from that list the folders an install may hold. firstMismatch walks the
 * folder in sorted path order and checks each entry against its listing: its kind, its hash (of
 * contents or of link target text) and its owner-execute bit. It then reports the first listed
 * path the walk never met.
 */
#include "FileListSignature.h"

#include "Sha256.h"
#include "JsonDepth.h"
#include "SignedTokenVerifier.h"
#include "UpdateManager.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

using namespace FileListSignature;

namespace {

// Exactly 64 characters of 0-9 and a-f; uppercase digits are refused.
bool isLowerHex64(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Reads at most one byte past maxSignatureSize, which is enough for verifiedList to refuse an
// oversized file without reading all of it; a file that cannot be opened gives nothing.
std::optional<List> readList(const QString& file, const QString& publicKey)
{
    QFile signature(file);
    if (!signature.open(QIODevice::ReadOnly))
        return std::nullopt;
    return verifiedList(signature.read(maxSignatureSize + 1), publicKey);
}

// A missing, non-integer or negative size gives nothing, which verifiedList takes as an unreadable
// list.
std::optional<qint64> sizeOf(const nlohmann::json& item)
{
    const auto size = item.find("size");
    if (size == item.end() || !size->is_number_integer())
        return std::nullopt;
    const std::int64_t bytes = size->get<std::int64_t>();
    return bytes >= 0 ? std::optional<qint64>(bytes) : std::nullopt;
}

}  // namespace

namespace FileListSignature {

QString signaturePath()
{
    return QStringLiteral("share/pellvesk/files.sig");
}

std::optional<List> verifiedList(const QByteArray& signature, const QString& publicKey)
{
    // Whitespace around the token is dropped before the size bound applies, so a trailing newline
    // does not count against it.
    const QByteArray token = signature.trimmed();
    if (token.size() > maxSignatureSize)
        return std::nullopt;
    const std::optional<QByteArray> payload = verifySignedToken(QString::fromLatin1(token), publicKey);
    if (!payload)
        return std::nullopt;
    const nlohmann::json list = JsonDepth::parse(payload->constData(), payload->constData() + payload->size());
    // An empty "files" array passes and yields an empty list.
    if (!list.is_object() || !list.contains("files") || !list["files"].is_array())
        return std::nullopt;
    List entries;
    for (const nlohmann::json& item : list["files"]) {
        if (!item.is_object())
            return std::nullopt;
        const auto path = item.find("path");
        const auto kind = item.find("kind");
        const auto sha256 = item.find("sha256");
        const auto executable = item.find("executable");
        if (path == item.end() || !path->is_string() || kind == item.end() || !kind->is_string() || sha256 == item.end()
            || !sha256->is_string() || executable == item.end() || !executable->is_boolean())
            return std::nullopt;
        const std::string kindText = kind->get<std::string>();
        if (kindText != "file" && kindText != "link")
            return std::nullopt;
        // A link's size stays 0, and any "size" given on a link entry is ignored.
        Listing listing{kindText == "link", sha256->get<std::string>(), executable->get<bool>(), 0};
        if (!listing.link) {
            const std::optional<qint64> size = sizeOf(item);
            if (!size)
                return std::nullopt;
            listing.size = *size;
        }
        // emplace fails on a path already taken, so a duplicate path rejects the whole list rather
        // than letting one listing replace another.
        if (!isLowerHex64(listing.sha256) || !entries.emplace(path->get<std::string>(), listing).second)
            return std::nullopt;
    }
    return entries;
}

std::set<std::string> listedFolders(const List& list)
{
    std::set<std::string> folders;
    for (const auto& [path, listing] : list) {
        // Every ancestor of each path: "bin/a/b" adds "bin/a" and "bin". A top-level file's parent
        // is empty, so it adds nothing.
        for (fs::path parent = fs::path(path).parent_path(); !parent.empty(); parent = parent.parent_path())
            folders.insert(parent.string());
    }
    // The signature file's own folders are allowed even when no listed entry lies in them.
    for (fs::path parent = fs::path(signaturePath().toStdString()).parent_path(); !parent.empty();
         parent = parent.parent_path())
        folders.insert(parent.string());
    return folders;
}

}  // namespace FileListSignature

namespace {

bool matches(const fs::path& path, const fs::file_status& status, const Listing& listing)
{
    try {
        // status comes from symlink_status, so a link is judged as a link: its target text is
        // hashed, never what it points to.
        if (fs::is_symlink(status)) {
            if (!listing.link || listing.executable)
                return false;
            const std::string target = fs::read_symlink(path).string();
            return hexBytes(sha256(QByteArray::fromStdString(target))).join(QString())
                   == QString::fromStdString(listing.sha256);
        }
        if (!fs::is_regular_file(status) || listing.link)
            return false;
        // Only the owner's execute bit is compared; group and other bits are not looked at.
        const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        return executable == listing.executable
               && Sha256::hexOfFile(QString::fromStdString(path.string())) == QString::fromStdString(listing.sha256);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

namespace FileListSignature {

std::optional<QString> firstMismatch(const QString& folder, const QString& publicKey)
{
    const fs::path root(QFile::encodeName(folder).toStdString());
    const std::string signature = signaturePath().toStdString();
    const std::optional<List> list = readList(folder + QLatin1Char('/') + signaturePath(), publicKey);
    if (!list)
        return signaturePath();
    const std::set<std::string> folders = listedFolders(*list);

    std::set<std::string> found;
    std::error_code error;
    std::map<std::string, fs::file_status> entries;
    // Collected first into a sorted map so entries are visited in path order. The iterator does
    // not descend through linked folders, so such a link is a single entry.
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        entries.emplace(it->path().lexically_relative(root).string(), it->symlink_status());
    // A walk that fails part way reports the error's message instead of a path.
    if (error)
        return QString::fromLocal8Bit(error.message().c_str());
    const auto signatureEntry = entries.find(signature);
    // The signature must be a regular file in the walked tree; a link in its place is reported as
    // the signature.
    if (signatureEntry == entries.end() || !fs::is_regular_file(signatureEntry->second))
        return signaturePath();
    for (const auto& [path, status] : entries) {
        if (path == signature)
            continue;
        const QString name = QString::fromStdString(path);
        // Folders are checked only against listedFolders and never count toward found.
        if (fs::is_directory(status)) {
            if (!folders.count(path))
                return name;
            continue;
        }
        const auto listing = list->find(path);
        if (listing == list->end() || !matches(root / path, status, listing->second))
            return name;
        found.insert(path);
    }
    // Listed entries the walk did not meet are missing; the first in path order is reported.
    for (const auto& [path, listing] : *list) {
        if (!found.count(path))
            return QString::fromStdString(path);
    }
    return std::nullopt;
}

}  // namespace FileListSignature
