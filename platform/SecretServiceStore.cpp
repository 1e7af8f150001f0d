// libsecret (GLib) before Qt: GLib's headers use names Qt defines as macros.
#include <libsecret/secret.h>

#include "SecretServiceStore.h"

#include "SharedLibrary.h"

#include <QByteArray>

namespace {

// libsecret and its tree (GIO, GObject, libmount, SELinux, …) are opened when
// a token is first stored or looked up, not by every start of the program.
struct SecretCalls {
    decltype(&::secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&::secret_password_store_sync) storeSync = nullptr;
    decltype(&::secret_password_lookup_sync) lookupSync = nullptr;
    decltype(&::secret_password_free) passwordFree = nullptr;
    decltype(&::g_object_unref) objectUnref = nullptr;
    decltype(&::g_error_free) errorFree = nullptr;
};

// Null when the library or one of its calls is missing: then there is no
// Secret Service for us, as without a provider.
const SecretCalls* secretCalls()
{
    static const SecretCalls* const calls = []() -> const SecretCalls* {
        static SharedLibrary library("libsecret-1.so.0");
        static SecretCalls resolved;
        const bool complete = library.resolve("secret_service_get_sync", resolved.serviceGetSync)
                              && library.resolve("secret_password_store_sync", resolved.storeSync)
                              && library.resolve("secret_password_lookup_sync", resolved.lookupSync)
                              && library.resolve("secret_password_free", resolved.passwordFree)
                              && library.resolve("g_object_unref", resolved.objectUnref)
                              && library.resolve("g_error_free", resolved.errorFree);
        return complete ? &resolved : nullptr;
    }();
    return calls;
}

const SecretSchema* tokenSchema()
{
    static const SecretSchema schema = {
        "com.quenlaris.VeskKit.SupportToken",
        SECRET_SCHEMA_NONE,
        {
            {"product", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"ticket", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// Frees a GError whatever path is taken.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            secretCalls()->errorFree(error);
    }
};

}  // namespace

bool SecretServiceStore::isAvailable()
{
    // Asked once: without a service every later call would wait for the bus
    // again. Opening a session needs a provider, not just a bus.
    static const bool available = [] {
        const SecretCalls* calls = secretCalls();
        if (!calls)
            return false;
        ErrorHolder failure;
        SecretService* service = calls->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error);
        if (!service)
            return false;
        calls->objectUnref(service);
        return true;
    }();
    return available;
}

bool SecretServiceStore::store(const QString& product, const QString& ticket, const QString& secret)
{
    if (!isAvailable())
        return false;
    const QByteArray productText = product.toUtf8();
    const QByteArray ticketText = ticket.toUtf8();
    const QByteArray secretText = secret.toUtf8();
    const QByteArray label = QStringLiteral("%1 support ticket %2").arg(product, ticket).toUtf8();
    ErrorHolder failure;
    const gboolean stored = secretCalls()->storeSync(
        tokenSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secretText.constData(), nullptr, &failure.error,
        "product", productText.constData(), "ticket", ticketText.constData(), nullptr);
    return stored && !failure.error;
}

SecretStore::Lookup SecretServiceStore::lookup(const QString& product, const QString& ticket)
{
    if (!isAvailable())
        return {};
    const QByteArray productText = product.toUtf8();
    const QByteArray ticketText = ticket.toUtf8();
    ErrorHolder failure;
    gchar* secret = secretCalls()->lookupSync(tokenSchema(), nullptr, &failure.error, "product",
                                              productText.constData(), "ticket", ticketText.constData(), nullptr);
    if (failure.error) {
        if (secret)
            secretCalls()->passwordFree(secret);
        return {};
    }
    Lookup result{true, std::nullopt};
    if (secret) {
        result.secret = QString::fromUtf8(secret);
        secretCalls()->passwordFree(secret);
    }
    return result;
}

SecretStore& SecretStore::system()
{
    static SecretServiceStore store;
    return store;
}
