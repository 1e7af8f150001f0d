/*
 * Reads the web service's JSON under strict rules. object() parses the bytes through
 * JsonDepth::parse and insists on an object. Each getter then looks up one key, treats null like a
 * missing key, and throws DecodingError naming that key when the value is absent or of another
 * type.
 */
#include "UpdateJson.h"

#include "JsonDepth.h"
#include "KitLanguage.h"

#include <limits>
#include <string>

using nlohmann::json;

namespace UpdateJson {

namespace {

[[noreturn]] void fail(const char* key, const char* what)
{
    // Messages put the key first, in quotes, for example "size": missing.
    throw DecodingError(std::string("\"") + key + "\": " + what);
}

const json* present(const json& object, const char* key)
{
    const auto found = object.find(key);
    // A null value counts as absent: optionalString gives nullopt for it, and the required getters
    // report "missing".
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

const json& required(const json& object, const char* key)
{
    const json* value = present(object, key);
    if (!value)
        fail(key, "missing");
    return *value;
}

}  // namespace

QString DecodingError::localizedDescription()
{
    return kitText(QStringLiteral("Die Daten konnten nicht gelesen werden, da sie nicht das korrekte Format haben."),
                   QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

json object(const QByteArray& bytes)
{
    json value = JsonDepth::parse(bytes.constData(), bytes.constData() + bytes.size());
    // A discarded value stands for bytes that did not parse.
    if (value.is_discarded())
        throw DecodingError("not valid JSON");
    if (!value.is_object())
        throw DecodingError("not a JSON object");
    return value;
}

QString requiredString(const json& object, const char* key)
{
    const json& value = required(object, key);
    if (!value.is_string())
        fail(key, "not a text");
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> optionalString(const json& object, const char* key)
{
    const json* value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "not a text");
    return QString::fromStdString(value->get<std::string>());
}

bool requiredBool(const json& object, const char* key)
{
    const json& value = required(object, key);
    if (!value.is_boolean())
        fail(key, "not a Boolean");
    return value.get<bool>();
}

qint64 requiredInt64(const json& object, const char* key)
{
    const json& value = required(object, key);
    // The parser keeps 5 and 5.0 apart: only the first is a whole number here.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        // Only values up to 9223372036854775807 fit a qint64: 42 passes, while
        // 18446744073709551615 fails as beyond the range.
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(number);
        fail(key, "beyond the 64-bit range");
    }
    // Numbers with a fraction or an exponent, such as 5.0 or 1e3, end here, as do texts and
    // Booleans.
    fail(key, "not a whole number");
}

double requiredDouble(const json& object, const char* key)
{
    const json& value = required(object, key);
    if (!value.is_number())
        fail(key, "not a number");
    // Whole numbers are converted too, so 5 reads as 5.0.
    return value.get<double>();
}

}  // namespace UpdateJson
