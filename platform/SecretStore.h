#pragma once

#include <QString>

#include <optional>

// Secrets of the kit's support desk, one per product and ticket, kept where
// the desktop keeps passwords (the Secret Service). Each call says whether
// the service confirmed it; callers keep a secret elsewhere when it did not.
//
// Every call may block: a D-Bus round trip, and a locked keyring waits for the
// desktop's unlock prompt, that is for the user. Call them on the worker pool
// (Async::runBlocking), never on the GUI thread; implementations take calls
// from several threads at once.
class SecretStore {
public:
    struct Lookup {
        // The service answered (with or without a secret).
        bool answered = false;
        std::optional<QString> secret;
    };

    virtual ~SecretStore() = default;

    // Adds the secret or replaces the one stored for product and ticket. True
    // once the service has confirmed it.
    virtual bool store(const QString& product, const QString& ticket, const QString& secret) = 0;
    virtual Lookup lookup(const QString& product, const QString& ticket) = 0;

    // The desktop's Secret Service through libsecret, in its default
    // collection. Whether one answers is found out once per run; where none
    // does, every call says so at once.
    static SecretStore& system();
};
