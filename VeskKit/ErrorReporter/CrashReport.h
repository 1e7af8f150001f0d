#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

// One crash report of an earlier run, as read from its .ips file.
struct CrashReport {
    // Version and build of the crashed program.
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;
    // The system's own name and version ("os_name"), as our crash writer
    // names it.
    std::optional<QString> osName;
    // The kind of the crash; "Absturz" when the report names none.
    QString exceptionType = QStringLiteral("Absturz");
    std::optional<QString> signal;
    std::optional<QString> termination;
    // The application-specific lines, joined with blanks.
    std::optional<QString> message;
    // Index of the crashed thread in threads.
    qint64 faultingThread = 0;
    // The report's thread and image objects as they stand in its JSON.
    QJsonArray threads;
    QJsonArray images;
    QString processName;
    // The GNU build-id of the crashed program, as its report's first line
    // names it ("slice_uuid"); absent in reports of other writers.
    std::optional<QString> buildId;
};
