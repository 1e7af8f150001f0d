#pragma once

#include <functional>
#include <mutex>
#include <vector>

// Status requests share the work of collecting. A request that comes while a
// collection is running waits for the next one, which starts as soon as the
// running one is done, and takes its result together with every other request
// that came meanwhile: no answer is older than its request, and many clients
// at once cost a few collections. Waiting costs no thread: the thread that
// collects hands each result to the replies of its requests.
template <typename Result>
class SharedStatus {
public:
    // One collection.
    using Collect = std::function<Result()>;
    using Reply = std::function<void(const Result&)>;

    explicit SharedStatus(Collect collect)
        : m_collect(std::move(collect))
    {}

    // Either collects on the calling thread (and goes on collecting for the
    // requests that came meanwhile, until none is left), or leaves the reply to
    // the thread that is collecting and returns at once.
    void request(Reply reply)
    {
        std::vector<Reply> batch;
        {
            std::lock_guard lock(m_mutex);
            if (m_collecting) {
                m_waiting.push_back(std::move(reply));
                return;
            }
            m_collecting = true;
            batch.push_back(std::move(reply));
        }
        for (;;) {
            // Every request in the batch came before this collection started.
            const Result result = m_collect();
            for (const auto& r : batch)
                r(result);
            batch.clear();
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty()) {
                m_collecting = false;
                return;
            }
            batch.swap(m_waiting);
        }
    }

private:
    Collect m_collect;
    std::mutex m_mutex;
    bool m_collecting = false;
    std::vector<Reply> m_waiting;  // for the next collection
};
