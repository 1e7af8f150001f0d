#pragma once

#include "SecretStore.h"

// SecretStore on libsecret: items of a schema of our own, keyed by product
// code and ticket id, in the default collection.
class SecretServiceStore final : public SecretStore {
public:
    bool store(const QString& product, const QString& ticket, const QString& secret) override;
    Lookup lookup(const QString& product, const QString& ticket) override;

    // Whether a Secret Service answered this run's first question.
    static bool isAvailable();
};
