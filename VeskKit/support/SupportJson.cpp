#include "SupportJson.h"

#include "JsonDepth.h"
#include "SupportDecodingError.h"

#include <limits>

namespace {

[[noreturn]] void typeMismatch(const QString& path, const char* expected)
{
    throw SupportDecodingError(SupportDecodingError::Kind::typeMismatch, path,
                               QStringLiteral("expected %1").arg(QLatin1String(expected)));
}

}  // namespace

namespace SupportJson {

nlohmann::json parse(const QByteArray& bytes)
{
    // No exceptions from the parser: a failure (or nesting past the cap) is a discarded value.
    nlohmann::json value = JsonDepth::parse(bytes.constData(), bytes.constData() + bytes.size());
    if (value.is_discarded())
        throw SupportDecodingError(SupportDecodingError::Kind::dataCorrupted, QString(),
                                   QStringLiteral("The given data was not valid JSON."));
    return value;
}

void requireObject(const nlohmann::json& value, const QString& path)
{
    if (!value.is_object())
        typeMismatch(path, "an object");
}

const nlohmann::json& member(const nlohmann::json& object, const char* key, const QString& path)
{
    requireObject(object, path);
    const auto found = object.find(key);
    if (found == object.end())
        throw SupportDecodingError(SupportDecodingError::Kind::keyNotFound, path,
                                   QStringLiteral("no value for the key \"%1\"").arg(QLatin1String(key)));
    return *found;
}

QString text(const nlohmann::json& value, const QString& path)
{
    if (!value.is_string())
        typeMismatch(path, "a text");
    return QString::fromStdString(value.get_ref<const std::string&>());
}

qint64 integer(const nlohmann::json& value, const QString& path)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            typeMismatch(path, "a 64-bit integer");
        return static_cast<qint64>(number);
    }
    if (!value.is_number_integer())
        typeMismatch(path, "an integer");
    return value.get<std::int64_t>();
}

bool boolean(const nlohmann::json& value, const QString& path)
{
    if (!value.is_boolean())
        typeMismatch(path, "true or false");
    return value.get<bool>();
}

void requireArray(const nlohmann::json& value, const QString& path)
{
    if (!value.is_array())
        typeMismatch(path, "an array");
}

QString keyPath(const QString& path, const char* key)
{
    const QString name = QString::fromUtf8(key);
    return path.isEmpty() ? name : path + QLatin1Char('.') + name;
}

QString indexPath(const QString& path, std::size_t index)
{
    return path + QStringLiteral("[%1]").arg(index);
}

std::string utf8(const QString& text)
{
    // QString's UTF-8 is always valid (a lone surrogate becomes "?"), so the
    // writer can never meet bytes it refuses.
    return text.toStdString();
}

}  // namespace SupportJson
