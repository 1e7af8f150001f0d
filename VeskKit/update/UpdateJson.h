#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// Strict reading of the web service's JSON: a field has exactly the type it
// is meant to have, or the whole value is refused. A missing key and a key
// whose value is null both count as absent; keys nobody asks for are ignored.
namespace UpdateJson {

// The value could not be read as what it was meant to be. what() says where,
// for logs and tests; users get localizedDescription().
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // What the user reads, in the kit's language.
    static QString localizedDescription();
};

// The top-level object of the bytes; DecodingError for malformed JSON or
// anything but an object.
nlohmann::json object(const QByteArray& bytes);

QString requiredString(const nlohmann::json& object, const char* key);
std::optional<QString> optionalString(const nlohmann::json& object, const char* key);
bool requiredBool(const nlohmann::json& object, const char* key);
// A whole number in the signed 64-bit range, written without fraction or exponent.
qint64 requiredInt64(const nlohmann::json& object, const char* key);
// Any JSON number.
double requiredDouble(const nlohmann::json& object, const char* key);

}  // namespace UpdateJson
