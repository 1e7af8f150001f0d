#include "SupportJson.h"

#include "JsonDepth.h"
#include "SupportDecodingError.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <limits>

namespace {

[[noreturn]] void typeMismatch(const QString& path, const char* expected)
{
    throw SupportDecodingError(SupportDecodingError::Kind::typeMismatch, path,
                               QStringLiteral("expected %1").arg(QLatin1String(expected)));
}

// Reads the form "YYYY-MM-DDTHH:MM:SS" with a fraction of digits exactly when
// withFraction, then "Z" or "+HH:MM"/"-HH:MM", and nothing else. QDateTime's own
// ISO reading is more forgiving ("+0100", a date alone) than the service's rule.
class InternetDateTimeReader {
public:
    explicit InternetDateTimeReader(const QString& text)
        : m_text(text)
    {}

    std::optional<QDateTime> read(bool withFraction)
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        if (!number(4, year) || !literal(u'-') || !number(2, month) || !literal(u'-') || !number(2, day)
            || !literal(u'T') || !number(2, hour) || !literal(u':') || !number(2, minute) || !literal(u':')
            || !number(2, second))
            return std::nullopt;
        if (withFraction && !fraction(millisecond))
            return std::nullopt;
        int offsetSeconds = 0;
        if (literal(u'Z')) {
            offsetSeconds = 0;
        } else if (m_position < m_text.size() && (m_text[m_position] == u'+' || m_text[m_position] == u'-')) {
            const int sign = m_text[m_position] == u'+' ? 1 : -1;
            ++m_position;
            int offsetHours = 0, offsetMinutes = 0;
            if (!number(2, offsetHours) || !literal(u':') || !number(2, offsetMinutes) || offsetHours > 23
                || offsetMinutes > 59)
                return std::nullopt;
            offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        } else {
            return std::nullopt;
        }
        if (m_position != m_text.size())
            return std::nullopt;
        const QDate date(year, month, day);
        const QTime time(hour, minute, second, millisecond);
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
    }

private:
    bool literal(char16_t expected)
    {
        if (m_position >= m_text.size() || m_text[m_position] != expected)
            return false;
        ++m_position;
        return true;
    }

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    bool number(int digits, int& result)
    {
        result = 0;
        for (int i = 0; i < digits; ++i) {
            if (m_position >= m_text.size() || !isDigit(m_text[m_position]))
                return false;
            result = result * 10 + (m_text[m_position].unicode() - u'0');
            ++m_position;
        }
        return true;
    }

    // A point and at least one digit; the first three give the milliseconds.
    bool fraction(int& millisecond)
    {
        if (!literal(u'.'))
            return false;
        int digits = 0;
        int scale = 100;
        millisecond = 0;
        while (m_position < m_text.size() && isDigit(m_text[m_position])) {
            if (digits < 3) {
                millisecond += (m_text[m_position].unicode() - u'0') * scale;
                scale /= 10;
            }
            ++digits;
            ++m_position;
        }
        return digits > 0;
    }

    const QString& m_text;
    qsizetype m_position = 0;
};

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

QDateTime date(const nlohmann::json& value, const QString& path)
{
    const QString asRead = text(value, path);
    if (std::optional<QDateTime> parsed = parseDate(asRead))
        return *parsed;
    throw SupportDecodingError(SupportDecodingError::Kind::dataCorrupted, path, QStringLiteral("Datum: ") + asRead);
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // Compiled once per thread (a list of 500 tickets holds thousands of
    // dates), and never shared between threads that decode at once.
    // Unicode digits, as the service's own rule counts them.
    thread_local const QRegularExpression fraction(QStringLiteral("\\.\\d+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    thread_local const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString copy = text;
    const QRegularExpressionMatch longFraction = fraction.match(copy);
    if (longFraction.hasMatch() && longFraction.capturedLength() > 4)
        copy.replace(longFraction.capturedStart(), longFraction.capturedLength(), longFraction.captured().left(4));
    if (!zone.match(copy).hasMatch())
        copy.append(QLatin1Char('Z'));
    return InternetDateTimeReader(copy).read(copy.contains(QLatin1Char('.')));
}

std::string utf8(const QString& text)
{
    // QString's UTF-8 is always valid (a lone surrogate becomes "?"), so the
    // writer can never meet bytes it refuses.
    return text.toStdString();
}

}  // namespace SupportJson
