#include "Async.h"

namespace Async {

QThreadPool& workerPool()
{
    // Our own pool, so that a slow exchange can never starve Qt's global one.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

}  // namespace Async
