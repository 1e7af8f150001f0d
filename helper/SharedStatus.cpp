/*
 * Status requests share collection work: the first caller collects on its own thread, and callers
 * arriving meanwhile only queue replies for its next round.
 */
#include "SharedStatus.h"

void SharedStatus::request(Reply reply)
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
        const std::string answer = m_collect();
        for (const auto& r : batch)
            r(answer);
        batch.clear();
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty()) {
            // Cleared under the lock that found the queue empty, so a later request starts its own
            // collection.
            m_collecting = false;
            return;
        }
        batch.swap(m_waiting);
    }
}
