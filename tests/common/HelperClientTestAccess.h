#pragma once

#include "HelperClient.h"

// The helper exchange with blocking calls, for tests that have a thread of
// their own to block. The application only ever awaits the non-blocking one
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
