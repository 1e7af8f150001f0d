#pragma once

#include "ErrorReporter.h"
#include "KitConfiguration.h"

#include <QMutex>

#include <optional>

// The reporter's one shared state. Every reader takes the lock, copies the
// field out and lets go before using the copy.
class ErrorReporter::State {
public:
    static State& shared();

    QMutex lock;
    // None until start().
    std::optional<KitConfiguration> configuration;
    // Only the crash prompt uses it, on the GUI thread.
    SupportDesk desk;
};
