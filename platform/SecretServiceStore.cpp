// libsecret (GLib) before Qt: GLib's headers use names Qt defines as macros.
#include <libsecret/secret.h>

#include "SecretServiceStore.h"

#include <QByteArray>

namespace {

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
            g_error_free(error);
    }
};

}  // namespace

bool SecretServiceStore::isAvailable()
{
    // Asked once: without a service every later call would wait for the bus
    // again. Opening a session needs a provider, not just a bus.
    static const bool available = [] {
        ErrorHolder failure;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error);
        if (!service)
            return false;
        g_object_unref(service);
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
    const gboolean stored = secret_password_store_sync(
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
    gchar* secret = secret_password_lookup_sync(tokenSchema(), nullptr, &failure.error, "product",
                                                productText.constData(), "ticket", ticketText.constData(), nullptr);
    if (failure.error) {
        if (secret)
            secret_password_free(secret);
        return {};
    }
    Lookup result{true, std::nullopt};
    if (secret) {
        result.secret = QString::fromUtf8(secret);
        secret_password_free(secret);
    }
    return result;
}

SecretStore& SecretStore::system()
{
    static SecretServiceStore store;
    return store;
}
