#pragma once

#include "Framing.h"
#include "HelperRequest.h"
#include "HelperResponse.h"

#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <string>

// The application's side of the helper socket: one connection per request.
// Never throws; every failure comes back as a response with success false.
class HelperClient {
public:
    HelperClient() = default;
    // Tests talk to a helper on a socket of their own.
    explicit HelperClient(std::string socketPath, std::chrono::milliseconds answerTimeout = {})
        : m_socketPath(std::move(socketPath))
        , m_answerTimeoutOverride(answerTimeout)
    {}

    // One exchange and whether it failed because the helper could not be
    // reached at all: no socket node, nobody listening, or the connection
    // reset before any answer came.
    struct Exchange {
        HelperResponse response;
        bool unreachable = false;
    };

    // Runs the exchange on the calling thread without blocking it: the socket
    // is non-blocking and every wait goes through that thread's event loop,
    // which must be running.
    QCoro::Task<HelperResponse> send(HelperRequest request) const;
    QCoro::Task<Exchange> exchange(HelperRequest request) const;

    // Whether something listens on `socketPath`: a connection is accepted
    // within `bound`. Nothing is sent. Blocks the calling thread.
    static bool acceptsConnections(const std::string& socketPath, std::chrono::milliseconds bound);

    // How long one exchange may wait for the helper. wg-quick up with a
    // userspace interface and endpoint look-ups takes seconds, so up, down and
    // teardown get a generous bound; status answers at once or not at all.
    static std::chrono::seconds answerTimeout(HelperRequest::Command command);
    static constexpr std::chrono::seconds connectTimeout{10};
    // An answer is one line; one that grows past this without its line feed
    // is not an answer.
    static constexpr std::size_t maxAnswerBytes = 16 * 1024 * 1024;

    static constexpr const char* unreachableText = "Helper nicht erreichbar. Bitte installiere den Helper neu.";
    static constexpr const char* invalidResponseText = "Invalid response from helper";

private:
    std::chrono::milliseconds answerBound(HelperRequest::Command command) const;

    std::string m_socketPath = Framing::socketPath;
    std::chrono::milliseconds m_answerTimeoutOverride{0};  // 0: the bound of answerTimeout()
};
