#include "SupportAPI.h"

#include "SupportDecodingError.h"
#include "SupportJson.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <nlohmann/json.hpp>

using namespace SupportJson;

namespace {

// Reads the form "YYYY-MM-DDTHH:MM:SS" with a fraction of digits exactly when
// withFraction, then "Z" or "+HH:MM"/"-HH:MM", and nothing else. QDateTime's own
// ISO reading is more forgiving ("+0100", a date alone) than the service's rule.
class InternetDateTimeReader {
public:
    explicit InternetDateTimeReader(const QString& text)
        : m_text(text)
    {
    }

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

SupportAPI::Created SupportAPI::Created::fromJson(const nlohmann::json& value, const QString& path)
{
    Created created;
    created.token = text(member(value, "token", path), keyPath(path, "token"));
    created.ticket = SupportTicket::fromJson(member(value, "ticket", path), keyPath(path, "ticket"));
    return created;
}

QDateTime SupportAPI::decodeDate(const nlohmann::json& value, const QString& path)
{
    const QString asRead = text(value, path);
    if (std::optional<QDateTime> date = parseDate(asRead))
        return *date;
    throw SupportDecodingError(SupportDecodingError::Kind::dataCorrupted, path, QStringLiteral("Datum: ") + asRead);
}

std::optional<QDateTime> SupportAPI::parseDate(const QString& text)
{
    // Made per call: nothing is shared between threads that decode at once.
    // Unicode digits, as the service's own rule counts them.
    const QRegularExpression fraction(QStringLiteral("\\.\\d+"), QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"),
                                  QRegularExpression::UseUnicodePropertiesOption);
    QString copy = text;
    const QRegularExpressionMatch longFraction = fraction.match(copy);
    if (longFraction.hasMatch() && longFraction.capturedLength() > 4)
        copy.replace(longFraction.capturedStart(), longFraction.capturedLength(), longFraction.captured().left(4));
    if (!zone.match(copy).hasMatch())
        copy.append(QLatin1Char('Z'));
    return InternetDateTimeReader(copy).read(copy.contains(QLatin1Char('.')));
}
