#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QTest>

#include <exception>
#include <optional>
#include <type_traits>

// Spins the event loop until `condition` holds or `timeoutMs` has passed.
template <typename F>
bool waitUntil(F condition, int timeoutMs = 8000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Runs the event loop for a moment: lets queued work run, and gives things
// that must NOT happen the chance to show up.
inline void settle(int ms = 150)
{
    QTest::qWait(ms);
}

// A file's bytes, or nothing when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace awaiting {

template <typename T>
struct Awaited {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

inline QCoro::Task<bool> finished(QCoro::Task<> inner)
{
    co_await inner;
    co_return true;
}

template <typename T>
QCoro::Task<> awaitInto(QCoro::Task<T> task, Awaited<T>* into, QEventLoop* loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            T value = co_await task;
            into->value = std::move(value);
        }
    } catch (...) {
        into->error = std::current_exception();
    }
    into->done = true;
    loop->quit();
}

}  // namespace awaiting

// Runs a task to its end in a nested event loop and gives its result or
// throws what it threw (QCoro::waitFor would wait for ever on a throw).
template <typename T>
T await(QCoro::Task<T> task)
{
    using Slot = std::conditional_t<std::is_void_v<T>, bool, T>;
    QEventLoop loop;
    awaiting::Awaited<Slot> awaited;
    if constexpr (std::is_void_v<T>) {
        QCoro::Task<> running = awaiting::awaitInto<bool>(awaiting::finished(std::move(task)), &awaited, &loop);
    } else {
        QCoro::Task<> running = awaiting::awaitInto<T>(std::move(task), &awaited, &loop);
    }
    if (!awaited.done)
        loop.exec();
    if (awaited.error)
        std::rethrow_exception(awaited.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*awaited.value);
}
