#pragma once

#include "HelperClient.h"

// The helper exchange on the calling thread, for tests that have a thread of
// their own to block. The application only ever awaits it on the worker pool
// (HelperClient::send and exchange).
class HelperClientTestAccess {
public:
    HelperClientTestAccess() = delete;

    static HelperClient::Exchange exchangeSync(const HelperClient& client, const HelperRequest& request)
    {
        return client.exchangeSync(request);
    }
    static HelperResponse sendSync(const HelperClient& client, const HelperRequest& request)
    {
        return client.exchangeSync(request).response;
    }
};
