#include "FileListSignature.h"

#include "DeviceIdentifier.h"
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

namespace {

// A token is a few hundred bytes per entry; an install has a few dozen.
constexpr qint64 maxSignatureSize = 4 * 1024 * 1024;

struct Listing {
    bool link = false;
    std::string sha256;
    bool executable = false;
};

bool isLowerHex64(const std::string& text)
{
    return text.size() == 64
        && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The verified list, or nothing when the token or its payload is not one.
std::optional<std::map<std::string, Listing>> readList(const QString& file, const QString& publicKey)
{
    QFile signature(file);
    if (!signature.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray token = signature.read(maxSignatureSize + 1).trimmed();
    if (token.size() > maxSignatureSize)
        return std::nullopt;
    const std::optional<QByteArray> payload = verifySignedToken(QString::fromLatin1(token), publicKey);
    if (!payload)
        return std::nullopt;
    const nlohmann::json list = JsonDepth::parse(payload->constData(), payload->constData() + payload->size());
    if (!list.is_object() || !list.contains("files") || !list["files"].is_array())
        return std::nullopt;
    std::map<std::string, Listing> entries;
    for (const nlohmann::json& item : list["files"]) {
        if (!item.is_object())
            return std::nullopt;
        const auto path = item.find("path");
        const auto kind = item.find("kind");
        const auto sha256 = item.find("sha256");
        const auto executable = item.find("executable");
        if (path == item.end() || !path->is_string() || kind == item.end() || !kind->is_string()
            || sha256 == item.end() || !sha256->is_string() || executable == item.end() || !executable->is_boolean())
            return std::nullopt;
        const std::string kindText = kind->get<std::string>();
        if (kindText != "file" && kindText != "link")
            return std::nullopt;
        Listing listing{kindText == "link", sha256->get<std::string>(), executable->get<bool>()};
        if (!isLowerHex64(listing.sha256) || !entries.emplace(path->get<std::string>(), listing).second)
            return std::nullopt;
    }
    return entries;
}

bool matches(const fs::path& path, const fs::file_status& status, const Listing& listing)
{
    try {
        if (fs::is_symlink(status)) {
            if (!listing.link || listing.executable)
                return false;
            const std::string target = fs::read_symlink(path).string();
            return hexBytes(sha256(QByteArray::fromStdString(target))).join(QString()) == QString::fromStdString(listing.sha256);
        }
        if (!fs::is_regular_file(status) || listing.link)
            return false;
        const bool executable = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
        return executable == listing.executable
            && UpdateManager::sha256Hex(QString::fromStdString(path.string())) == QString::fromStdString(listing.sha256);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

namespace FileListSignature {

QString signaturePath() { return QStringLiteral("share/pellvesk/files.sig"); }

std::optional<QString> firstMismatch(const QString& folder, const QString& publicKey)
{
    const fs::path root(QFile::encodeName(folder).toStdString());
    const std::string signature = signaturePath().toStdString();
    const std::optional<std::map<std::string, Listing>> list = readList(folder + QLatin1Char('/') + signaturePath(), publicKey);
    if (!list)
        return signaturePath();

    // The folders that listed entries lie in.
    std::set<std::string> listedFolders;
    for (const auto& [path, listing] : *list) {
        for (fs::path parent = fs::path(path).parent_path(); !parent.empty(); parent = parent.parent_path())
            listedFolders.insert(parent.string());
    }
    for (fs::path parent = fs::path(signature).parent_path(); !parent.empty(); parent = parent.parent_path())
        listedFolders.insert(parent.string());

    std::set<std::string> found;
    std::error_code error;
    std::map<std::string, fs::file_status> entries;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        entries.emplace(it->path().lexically_relative(root).string(), it->symlink_status());
    if (error)
        return QString::fromLocal8Bit(error.message().c_str());
    const auto signatureEntry = entries.find(signature);
    if (signatureEntry == entries.end() || !fs::is_regular_file(signatureEntry->second))
        return signaturePath();
    for (const auto& [path, status] : entries) {
        if (path == signature)
            continue;
        const QString name = QString::fromStdString(path);
        if (fs::is_directory(status)) {
            if (!listedFolders.count(path))
                return name;
            continue;
        }
        const auto listing = list->find(path);
        if (listing == list->end() || !matches(root / path, status, listing->second))
            return name;
        found.insert(path);
    }
    for (const auto& [path, listing] : *list) {
        if (!found.count(path))
            return QString::fromStdString(path);
    }
    return std::nullopt;
}

}  // namespace FileListSignature
