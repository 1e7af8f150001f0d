#pragma once

#include "HelperClient.h"

#include <QCoroTask>
#include <QEventLoop>

// The helper exchange as a blocking call, for tests that want the answer in
// hand before they go on (a status in a wait condition, one request after
// another, a request from a thread of their own). It is the application's own
// exchange, waited for on the calling thread's event loop, so that there is
// one way to talk to the helper and not a second copy that has to agree.
class HelperClientTestAccess {
public:
    HelperClientTestAccess() = delete;

    static HelperClient::Exchange exchangeSync(const HelperClient& client, const HelperRequest& request)
    {
        // A thread that Qt did not start has no event dispatcher until an
        // event loop is made on it, and the exchange's first wait needs one.
        QEventLoop ensureDispatcher;
        return QCoro::waitFor(client.exchange(request));
    }
    static HelperResponse sendSync(const HelperClient& client, const HelperRequest& request)
    {
        return exchangeSync(client, request).response;
    }
};
