#pragma once

#include "ErrorReporter/ErrorReporter.h"

// The reporter's private members that its tests call.
struct ErrorReporterTesting {
    static bool shouldSend(const QString& signature) { return ErrorReporter::shouldSend(signature); }
    static QString redact(const QString& text, const QString& home, const QString& login)
    {
        return ErrorReporter::redact(text, home, login);
    }
    static QString shortenPath(const QString& path) { return ErrorReporter::shortenPath(path); }
};
