#pragma once

#include "ErrorReporter.h"
#include "KitConfiguration.h"
#include "support/SupportManager.h"

#include <QMutex>
#include <QPointer>

#include <optional>

// The reporter's one shared state. Every reader takes the lock, copies the
// field out and lets go before using the copy.
class ErrorReporter::State {
public:
    static State& shared();

    QMutex lock;
    // None until start().
    std::optional<KitConfiguration> configuration;
    // Goes null by itself when the manager goes away; only the crash prompt uses it.
    QPointer<SupportManager> support;
};
