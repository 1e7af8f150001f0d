#pragma once

#include "ReportedError.h"

#include <QString>

#include <functional>

// Collects unexpected failures and sends them to the maker's web service.
// report() may be called from any thread, returns at once and never throws.
class ErrorReporter {
public:
    ErrorReporter() = delete;

    static void report(const ReportedError& error, const QString& context, const QString& file, int line,
                       const QString& function);

    // Whether start() has run; until then every report is dropped.
    static bool isStarted();

    // Sees every report call, before the reporter decides whether to keep it.
    // For tests only; pass an empty function to remove it.
    struct Call {
        ReportedError error;
        QString context;
        QString file;
        int line = 0;
        QString function;
    };
    static void setObserverForTesting(std::function<void(const Call&)> observer);
};
