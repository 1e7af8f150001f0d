#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A fixed number of threads that run queued jobs in order of arrival. The
// queue itself is bounded by the server, which admits only so many
// connections at once. A job may name the account it serves: the jobs of one
// account take at most `accountShare` of the threads at once, and wait in
// the queue beyond that, so that one account's slow requests leave threads
// for everyone else. Jobs of no account are not held back.
class WorkerPool {
public:
    using Account = unsigned;

    // accountShare 0: no share, every job runs as soon as a thread is free.
    explicit WorkerPool(int threadCount, int accountShare = 0);
    ~WorkerPool();  // never reached by the daemon, which ends by _exit
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job, std::optional<Account> account = std::nullopt);

private:
    struct Job {
        std::function<void()> run;
        std::optional<Account> account;
    };

    void work();
    void stop();
    // The first queued job that may run now; end() when none may.
    std::deque<Job>::iterator nextRunnable();  // with m_mutex held

    const int m_accountShare;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::map<Account, int> m_running;  // the jobs of each account running now
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};
