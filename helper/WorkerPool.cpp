/*
 * Worker threads share one deque of jobs under one mutex, and a condition variable wakes them when
 * a job is posted, when an account's job ends, or when stopping. Taking a job raises its account's
 * count in m_running, and finishing it lowers the count again. After stop, a worker keeps taking
 * runnable jobs and returns only when none is runnable.
 */
#include "WorkerPool.h"

#include <algorithm>

WorkerPool::WorkerPool(int threadCount, int accountShare)
    : m_accountShare(accountShare)
{
    try {
        for (int i = 0; i < threadCount; ++i)
            m_threads.emplace_back([this] { work(); });
    } catch (...) {
        // Threads already started are joined here before the exception goes on.
        stop();  // a joinable thread must not be destroyed
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void WorkerPool::post(std::function<void()> job, std::optional<Account> account)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({std::move(job), account});
    }
    m_wake.notify_one();
}

std::deque<WorkerPool::Job>::iterator WorkerPool::nextRunnable()
{
    return std::find_if(m_jobs.begin(), m_jobs.end(), [this](const Job& job) {
        // For example, with a share of 2, a job whose account already has 2 running is passed
        // over, so a later job of another account runs first.
        if (!job.account || m_accountShare <= 0)
            return true;
        const auto running = m_running.find(*job.account);
        return running == m_running.end() || running->second < m_accountShare;
    });
}

void WorkerPool::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            // Workers wake when stopping or when some job may run. A job still held back by its
            // share does not end the wait.
            m_wake.wait(lock, [this] { return m_stopping || nextRunnable() != m_jobs.end(); });
            const auto next = nextRunnable();
            if (next == m_jobs.end())
                return;
            job = std::move(*next);
            m_jobs.erase(next);
            if (job.account)
                ++m_running[*job.account];
        }
        job.run();
        if (!job.account)
            continue;
        {
            std::lock_guard lock(m_mutex);
            // Erasing the entry at zero keeps in the map only accounts with jobs running now.
            if (--m_running[*job.account] == 0)
                m_running.erase(*job.account);
        }
        // A job of this account that waited for its share may run now.
        m_wake.notify_all();
    }
}
