#pragma once

#include "Framing.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

// How much the server takes on at once. Reading requests costs no worker: one
// thread waits on every connection that has not yet sent its line, so slow or
// silent clients cannot keep a status request from being served.
struct ServerLimits {
    int workers = 16;           // up, down and teardown requests served at the same time
    int maxConnections = 256;   // connections open at once; more wait in the backlog
    int maxStrangerReads = 16;  // unauthorised connections still sending; more are closed at once
    std::size_t maxRequestBytes = Framing::maxRequestBytes;
    std::chrono::milliseconds readTimeout = std::chrono::seconds(Framing::requestReadTimeoutSeconds);
    std::chrono::milliseconds answerTimeout = std::chrono::seconds(10);
};

// Each account besides root (and the daemon's own user) is served within a
// share of the connections and of the workers, so that however one account
// floods the daemon, every other account and root still find room: the
// shares of all the served accounts together leave as much again for root.
// An account's connections beyond its share are closed at once; its
// requests beyond its share of workers wait for one of its own to end.
inline int accountShare(int whole, std::size_t accounts)
{
    return std::max(1, whole / static_cast<int>(accounts + 1));
}
inline int connectionShare(const ServerLimits& limits, std::size_t accounts)
{
    return accountShare(limits.maxConnections - limits.maxStrangerReads, accounts);
}
inline int workerShare(const ServerLimits& limits, std::size_t accounts)
{
    return accountShare(limits.workers, accounts);
}

// Status requests never wait for a worker: they have threads of their own. One
// collects while the other only queues the requests that come meanwhile for
// the next collection, so two are enough however many clients ask.
inline constexpr int statusThreads = 2;
