#pragma once

#include "SecretStore.h"

#include <QMap>
#include <QSet>
#include <QString>

// A Secret Service in memory: it answers or not, and may refuse single items.
class FakeSecretStore : public SecretStore {
public:
    bool store(const QString& product, const QString& ticket, const QString& secret) override
    {
        ++stores;
        if (!answers || refused.contains(ticket))
            return false;
        items.insert(product + QLatin1Char('/') + ticket, secret);
        return true;
    }

    Lookup lookup(const QString& product, const QString& ticket) override
    {
        ++lookups;
        if (!answers)
            return {};
        const auto found = items.constFind(product + QLatin1Char('/') + ticket);
        if (found == items.cend())
            return {true, std::nullopt};
        return {true, *found};
    }

    QString item(const QString& product, const QString& ticket) const
    {
        return items.value(product + QLatin1Char('/') + ticket);
    }

    bool answers = true;
    QSet<QString> refused;
    QMap<QString, QString> items;
    int stores = 0;
    int lookups = 0;
};
