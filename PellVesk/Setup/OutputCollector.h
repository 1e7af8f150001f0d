#pragma once

#include "Shell.h"

#include <QByteArray>

#include <mutex>

// Gathers one run's output; shared by the process's read and end handlers.
class Shell::OutputCollector {
public:
    explicit OutputCollector(LineCallback onLine);

    // Keeps the chunk and hands the last non-blank line in it to onLine.
    void append(const QByteArray& chunk);
    // Everything received so far, decoded as UTF-8 (invalid bytes become U+FFFD).
    QString text() const;

private:
    mutable std::mutex m_lock;
    QByteArray m_data;
    const LineCallback m_onLine;
};
