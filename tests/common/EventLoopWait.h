#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// Spins the event loop until `condition` holds or `timeoutMs` has passed.
template <typename F>
bool waitUntil(F condition, int timeoutMs = 8000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Runs the event loop for a moment: lets queued work run, and gives things
// that must NOT happen the chance to show up.
inline void settle(int ms = 150) { QTest::qWait(ms); }

// A file's bytes, or nothing when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
