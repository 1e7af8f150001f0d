#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <system_error>
#include <typeinfo>

// An error as the reporter sees it: a domain, a code and a readable description.
// The domain and code form the report's signature together with file and line.
struct ReportedError {
    QString domain;
    qint64 code = 0;
    QString description;
    // The type the error came as, for the report's debugging line.
    QString typeName = QStringLiteral("ReportedError");
    // Further facts of the error as key/value texts; the report lists them in key order.
    QList<QPair<QString, QString>> userInfo;

    // errno values and similar OS failures.
    static ReportedError posix(int errorNumber, const QString& description = {});
    // A failure of our own with a fixed domain.
    static ReportedError app(const QString& domain, qint64 code, const QString& description);
    // An error code of the standard library: its category's name is the domain.
    static ReportedError fromErrorCode(const std::error_code& error);
    // Any other error value: its (demangled) dynamic type names the domain, the code is 0.
    static ReportedError fromException(const std::exception& error);

    // The description, or the standard sentence when there is none.
    QString localizedDescription() const;
    // The type and every field, e.g. ReportedError(domain: "x", code: 2, description: "…").
    QString debugDescription() const;
    // "[key: value, …]" in key order; empty when there is no user info.
    QString userInfoText() const;

    // The type's name as written in C++ ("std::runtime_error").
    static QString demangledTypeName(const std::type_info& type);
};
