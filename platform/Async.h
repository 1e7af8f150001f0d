#pragma once

#include "CrashWriter.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Blocking work (socket exchanges, child processes, hashing) runs on this pool,
// never on the GUI thread. The awaiting coroutine resumes on its own thread.
//
// GCC 12 miscompiles some temporaries inside co_await expressions (a lambda
// with captures, or a temporary with a destructor, can be destroyed twice).
// Name the work as a local first and keep the awaited result in a local:
//     auto work = [copy] { return blocking(copy); };
//     auto result = co_await Async::runBlocking(std::move(work));
//     co_return result;
namespace Async {

QThreadPool& workerPool();

template <typename F>
auto runBlocking(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    // Each pool thread gets its own signal stack, so a stack overflow there
    // still leaves a crash report.
    auto onPoolThread = [work = std::move(work)]() mutable {
        CrashWriter::prepareThread();
        return work();
    };
    auto future = QtConcurrent::run(&workerPool(), std::move(onPoolThread));
    auto result = co_await future;
    co_return result;
}

}  // namespace Async
