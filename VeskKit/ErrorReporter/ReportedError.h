#pragma once

#include <QString>

// An error as the reporter sees it: a domain, a code and a readable description.
// The domain and code form the report's signature together with file and line.
struct ReportedError {
    QString domain;
    qint64 code = 0;
    QString description;

    // errno values and similar OS failures.
    static ReportedError posix(int errorNumber, const QString& description = {});
    // A failure of our own with a fixed domain.
    static ReportedError app(const QString& domain, qint64 code, const QString& description);
};
