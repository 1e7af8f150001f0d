#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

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

// The one date rule of every answer of the web service: a JSON text read by
// parseDate(); a SupportDecodingError otherwise ("Datum: " and the text as read).
QDateTime date(const nlohmann::json& value, const QString& path);
// A date in the internet date-time form (2025-03-04T10:11:12.123+01:00),
// after two edits: a fraction longer than three digits is cut to three,
// and a text without a zone is read as UTC.
std::optional<QDateTime> parseDate(const QString& text);

QString keyPath(const QString& path, const char* key);
QString indexPath(const QString& path, std::size_t index);

// UTF-8 of a text, for writing.
std::string utf8(const QString& text);

}  // namespace SupportJson
