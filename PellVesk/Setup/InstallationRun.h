#pragma once

#include <QObject>

// One installation run's handle (GUI thread only): its cancellation and the way a cancel wakes
// the run from a pause at once.
class InstallationRun : public QObject {
    Q_OBJECT
public:
    InstallationRun()
        : m_id(nextId())
    {}

    // Unique for the whole run of the program, unlike the object's address.
    quint64 id() const { return m_id; }
    bool isCancelled() const { return m_cancelled; }
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelRequested();
    }

signals:
    void cancelRequested();

private:
    static quint64 nextId()
    {
        static quint64 last = 0;
        return ++last;
    }

    const quint64 m_id;
    bool m_cancelled = false;
};
