#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Status requests share the work of collecting. A request that comes while a
// collection is running waits for the next one, which starts as soon as the
// running one is done, and takes its result together with every other request
// that came meanwhile: no answer is older than its request, and many clients
// at once cost a few collections. Waiting costs no thread: the thread that
// collects hands each result to the replies of its requests.
class SharedStatus {
public:
    // One collection, as the answer line it makes.
    using Collect = std::function<std::string()>;
    using Reply = std::function<void(const std::string&)>;

    explicit SharedStatus(Collect collect) : m_collect(std::move(collect)) {}

    // Either collects on the calling thread (and goes on collecting for the
    // requests that came meanwhile, until none is left), or leaves the reply to
    // the thread that is collecting and returns at once.
    void request(Reply reply);

private:
    Collect m_collect;
    std::mutex m_mutex;
    bool m_collecting = false;
    std::vector<Reply> m_waiting;  // for the next collection
};
