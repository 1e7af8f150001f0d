#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

// Strict reading of the JSON the support desk receives and keeps. Every
// failure, the JSON library's own included, comes out as SupportDecodingError,
// so callers see one kind of decoding failure.
namespace SupportJson {

// The bytes as one JSON value.
nlohmann::json parse(const QByteArray& bytes);

void requireObject(const nlohmann::json& value, const QString& path);
// The value under key of an object; keyNotFound when absent.
const nlohmann::json& member(const nlohmann::json& object, const char* key, const QString& path);

// Values that must have exactly this JSON type. An integer must be a JSON
// integer within 64 bits: 1.5 or 1e3 are numbers, but not integers.
QString text(const nlohmann::json& value, const QString& path);
qint64 integer(const nlohmann::json& value, const QString& path);
bool boolean(const nlohmann::json& value, const QString& path);
void requireArray(const nlohmann::json& value, const QString& path);

QString keyPath(const QString& path, const char* key);
QString indexPath(const QString& path, std::size_t index);

// UTF-8 of a text, for writing.
std::string utf8(const QString& text);

}  // namespace SupportJson
