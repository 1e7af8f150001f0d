#pragma once

#include "Framing.h"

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

// Status requests never wait for a worker: they have threads of their own. One
// collects while the other only queues the requests that come meanwhile for
// the next collection, so two are enough however many clients ask.
inline constexpr int statusThreads = 2;
