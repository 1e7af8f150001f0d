#include "ReportedError.h"

#include <cstring>

ReportedError ReportedError::posix(int errorNumber, const QString& description)
{
    return {QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
            description.isEmpty() ? QString::fromLocal8Bit(std::strerror(errorNumber)) : description};
}

ReportedError ReportedError::app(const QString& domain, qint64 code, const QString& description)
{
    return {domain, code, description};
}
