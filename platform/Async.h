#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

// Blocking work (socket exchanges, child processes, hashing) runs on this pool,
// never on the GUI thread. The awaiting coroutine resumes on its own thread.
namespace Async {

QThreadPool& workerPool();

template <typename F>
auto runBlocking(F&& work) -> QCoro::Task<std::invoke_result_t<std::decay_t<F>>>
{
    co_return co_await QtConcurrent::run(&workerPool(), std::forward<F>(work));
}

}  // namespace Async
