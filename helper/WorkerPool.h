#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed number of threads that run queued jobs in order of arrival. The
// queue itself is bounded by the server, which admits only so many
// connections at once.
class WorkerPool {
public:
    explicit WorkerPool(int threadCount);
    ~WorkerPool();  // never reached by the daemon, which ends by _exit
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);

private:
    void work();
    void stop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
