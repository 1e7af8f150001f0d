/*
 * Builds ReportedError values from errno numbers, standard error codes, exceptions or domains of
 * the app's own, and renders them as text for reports. posix and fromErrorCode take the
 * description from the system's message, and posix does so only when none is given. fromException
 * uses the demangled dynamic type as both domain and typeName, with code 0. debugDescription
 * assembles typeName with the quoted domain and description, and appends the sorted user info only
 * when there is some.
 */
#include "ReportedError.h"

#include "CallStack.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace {

QString quoted(const QString& text)
{
    // Backslashes are escaped first, so those added for quotes and newlines are not doubled again;
    // a"b becomes "a\"b". Tabs and other control characters pass unchanged.
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

QString ReportedError::demangledTypeName(const std::type_info& type)
{
    // The free function of the same name, given the implementation's raw type name.
    return ::demangledTypeName(type.name());
}

ReportedError ReportedError::posix(int errorNumber, const QString& description)
{
    // Domain and code come from the caller; strerror fills in only an empty description.
    return {QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
            description.isEmpty() ? QString::fromLocal8Bit(std::strerror(errorNumber)) : description};
}

ReportedError ReportedError::app(const QString& domain, qint64 code, const QString& description)
{
    return {domain, code, description};
}

ReportedError ReportedError::fromErrorCode(const std::error_code& error)
{
    // The category's name becomes the domain; the message is decoded as local 8-bit text.
    ReportedError reported{QString::fromUtf8(error.category().name()), error.value(),
                           QString::fromLocal8Bit(error.message().c_str())};
    reported.typeName = QStringLiteral("std::error_code");
    return reported;
}

ReportedError ReportedError::fromException(const std::exception& error)
{
    // typeid of a polymorphic reference gives the dynamic type, so a std::runtime_error caught as
    // std::exception is named as a runtime_error.
    const QString type = demangledTypeName(typeid(error));
    ReportedError reported{type, 0, QString::fromUtf8(error.what())};
    reported.typeName = type;
    return reported;
}

QString ReportedError::localizedDescription() const
{
    if (!description.isEmpty())
        return description;
    // E.g. domain "io", code 5 gives "The operation couldn’t be completed. (io error 5.)".
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(domain).arg(code);
}

QString ReportedError::debugDescription() const
{
    QString text = typeName + QStringLiteral("(domain: ") + quoted(domain) + QStringLiteral(", code: ")
                   + QString::number(code) + QStringLiteral(", description: ") + quoted(description);
    if (!userInfo.isEmpty())
        text += QStringLiteral(", userInfo: ") + userInfoText();
    return text + QLatin1Char(')');
}

QString ReportedError::userInfoText() const
{
    if (userInfo.isEmpty())
        return {};
    QList<QPair<QString, QString>> sorted = userInfo;
    // Case-sensitive comparison of UTF-16 text; stable, so duplicate keys keep their insertion
    // order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList pairs;
    for (const auto& [key, value] : sorted)
        pairs.append(key + QStringLiteral(": ") + value);
    return QLatin1Char('[') + pairs.join(QStringLiteral(", ")) + QLatin1Char(']');
}
