#pragma once

#include "SecretStore.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QThread>

#include <chrono>
#include <mutex>
#include <thread>

// A Secret Service in memory: it answers or not, and may refuse single items.
// Like the real one it is called from the worker pool; it notes the thread of
// every call, and can take its time like a keyring behind an unlock prompt.
class FakeSecretStore : public SecretStore {
public:
    // Waits for a call still under way on a pool thread.
    ~FakeSecretStore() override { const std::lock_guard<std::mutex> lock(m_mutex); }

    bool store(const QString& product, const QString& ticket, const QString& secret) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        note();
        ++stores;
        if (!answers || refused.contains(ticket))
            return false;
        items.insert(product + QLatin1Char('/') + ticket, secret);
        return true;
    }

    Lookup lookup(const QString& product, const QString& ticket) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        note();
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
        const std::lock_guard<std::mutex> lock(m_mutex);
        return items.value(product + QLatin1Char('/') + ticket);
    }

    // The threads of the calls since the last forget().
    QList<QThread*> callThreads() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    void forget()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.clear();
    }

    bool answers = true;
    QSet<QString> refused;
    QMap<QString, QString> items;
    int stores = 0;
    int lookups = 0;
    // How long each call takes.
    std::chrono::milliseconds delay{0};

private:
    void note()
    {
        m_threads.append(QThread::currentThread());
        if (delay.count() > 0)
            std::this_thread::sleep_for(delay);
    }

    mutable std::mutex m_mutex;
    QList<QThread*> m_threads;
};
