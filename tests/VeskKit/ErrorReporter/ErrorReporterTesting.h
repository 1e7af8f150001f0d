#pragma once

#include "ErrorReporter/ErrorReporter.h"
#include "ErrorReporter/ErrorReporterState.h"

#include "KitConfiguration.h"
#include "support/SupportManager.h"
#include "support/SupportWindow.h"

#include <QMutexLocker>

// The reporter's private members that its tests call.
struct ErrorReporterTesting {
    static bool shouldSend(const QString& signature) { return ErrorReporter::shouldSend(signature); }
    static QString redact(const QString& text, const QString& home, const QString& login)
    {
        return ErrorReporter::redact(text, home, login);
    }
    static QString shortenPath(const QString& path) { return ErrorReporter::shortenPath(path); }

    // The state start() leaves, without its handlers, its thread and its check.
    static void configure(const KitConfiguration& configuration, SupportManager* support = nullptr)
    {
        ErrorReporter::State& state = ErrorReporter::State::shared();
        QMutexLocker locker(&state.lock);
        state.configuration = configuration;
        state.desk = support ? support->deskForErrorReports() : ErrorReporter::SupportDesk{};
        // As the program does: the desk's window comes up when a report asks for it.
        openSupportWindowOnRequest(support);
    }
    // The pending exception file's place as start() makes it (and the
    // terminate handler that writes it).
    static void prepareExceptionCapture() { ErrorReporter::prepareExceptionCapture(); }
    // As before start().
    static void unconfigure()
    {
        ErrorReporter::State& state = ErrorReporter::State::shared();
        QMutexLocker locker(&state.lock);
        state.configuration.reset();
        state.desk = {};
    }
};
