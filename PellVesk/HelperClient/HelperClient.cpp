#include "HelperClient.h"

#include "FileDescriptor.h"

#include <QCoroTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <coroutine>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Exchange = HelperClient::Exchange;

// How often a connect that a full backlog turned away is tried again.
constexpr std::chrono::milliseconds connectRetryInterval{20};

void setTimeout(int fd, int option, std::chrono::milliseconds timeout)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// connect(2) to a Unix socket path; 0 or the errno.
int connectTo(int fd, const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
}

// No helper at that path: no node, a node that is no socket, or nobody listening.
bool isAbsent(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENOTSOCK || error == ECONNREFUSED;
}

bool isReset(int error)
{
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

Exchange failed(const char* text, bool unreachable = false)
{
    return Exchange{HelperResponse::failure(text), unreachable};
}

// The answer read so far, one chunk at a time: complete at its first line
// feed, refused once it outgrows the cap without one.
class AnswerLine {
public:
    enum class Step { more, complete, tooLong };

    Step add(const char* bytes, std::size_t size)
    {
        const std::size_t searchFrom = m_received.size();
        m_received.append(bytes, size);
        if (m_received.find(Framing::lineFeed, searchFrom) != std::string::npos)
            return Step::complete;
        return m_received.size() > HelperClient::maxAnswerBytes ? Step::tooLong : Step::more;
    }
    bool empty() const { return m_received.empty(); }

    // The line up to its line feed (or all of it when the stream ended
    // without one), decoded; `reset`: the helper went away before any byte.
    Exchange decoded(bool reset) const
    {
        const auto lineEnd = m_received.find(Framing::lineFeed);
        const std::string_view answer(m_received.data(), lineEnd == std::string::npos ? m_received.size() : lineEnd);
        auto response = HelperResponse::decode(answer);
        if (!response)
            return failed(HelperClient::invalidResponseText, reset);
        return Exchange{*response, false};
    }

private:
    std::string m_received;
};

// Waits, through the event loop of the thread that awaits, until the
// descriptor is ready for `type` or `bound` has passed:
//     SocketReady readable(fd, QSocketNotifier::Read, bound);
//     const bool ready = co_await readable.wait();
class SocketReady {
public:
    SocketReady(int fd, QSocketNotifier::Type type, std::chrono::milliseconds bound)
        : m_notifier(type)
    {
        m_notifier.setSocket(fd);  // not yet enabled: nothing is watched before the wait
        m_bound.setSingleShot(true);
        m_bound.setInterval(bound);
    }
    SocketReady(const SocketReady&) = delete;
    SocketReady& operator=(const SocketReady&) = delete;

    // Trivial to copy and destroy: what co_await holds is only this pointer.
    struct Awaiter {
        SocketReady* ready;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { ready->start(waiting); }
        bool await_resume() const noexcept { return ready->m_ready; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    void start(std::coroutine_handle<> waiting)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier,
                         [this, waiting] { finish(waiting, true); });
        QObject::connect(&m_bound, &QTimer::timeout, &m_bound, [this, waiting] { finish(waiting, false); });
        m_notifier.setEnabled(true);
        m_bound.start();
    }
    void finish(std::coroutine_handle<> waiting, bool ready)
    {
        // Only one of the two may resume, and only once.
        m_notifier.setEnabled(false);
        m_bound.stop();
        QObject::disconnect(&m_notifier, nullptr, &m_notifier, nullptr);
        QObject::disconnect(&m_bound, nullptr, &m_bound, nullptr);
        m_ready = ready;
        waiting.resume();
    }

    QSocketNotifier m_notifier;
    QTimer m_bound;
    bool m_ready = false;
};

}  // namespace

std::chrono::seconds HelperClient::answerTimeout(HelperRequest::Command command)
{
    return command == HelperRequest::Command::status ? std::chrono::seconds(15) : std::chrono::seconds(120);
}

std::chrono::milliseconds HelperClient::answerBound(HelperRequest::Command command) const
{
    return m_answerTimeoutOverride.count() > 0 ? m_answerTimeoutOverride
                                               : std::chrono::milliseconds(answerTimeout(command));
}

bool HelperClient::acceptsConnections(const std::string& socketPath, std::chrono::milliseconds bound)
{
    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd() < 0)
        return false;
    setTimeout(sock.fd(), SO_SNDTIMEO, bound);
    return connectTo(sock.fd(), socketPath) == 0;
}

QCoro::Task<HelperClient::Exchange> HelperClient::exchange(HelperRequest request) const
{
    // Copies: the client may be gone before the exchange ends.
    const std::string socketPath = m_socketPath;
    const std::chrono::milliseconds answerWait = answerBound(request.command);

    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.fd() < 0)
        co_return failed("Socket creation failed");

    // A Unix connect completes at once or not at all; a full backlog turns a
    // non-blocking one away with EAGAIN, so it is tried again until the same
    // bound a blocking connect would wait.
    const auto connectGiveUp = std::chrono::steady_clock::now() + connectTimeout;
    int error = 0;
    for (;;) {
        error = connectTo(sock.fd(), socketPath);
        if (error == EINTR)
            continue;
        if (error != EAGAIN || std::chrono::steady_clock::now() >= connectGiveUp)
            break;
        QCoro::Task<> pause = QCoro::sleepFor(connectRetryInterval);
        co_await pause;
    }
    if (error != 0)
        co_return failed(unreachableText, isAbsent(error));

    const auto encoded = request.encode();
    if (!encoded)
        co_return failed("Encoding failed");
    const std::string message = *encoded + Framing::lineFeed;

    // The whole request within the connect's bound, as a blocking send with
    // that time-out would. MSG_NOSIGNAL: a helper that went away must not
    // take the application with it.
    const auto sendGiveUp = std::chrono::steady_clock::now() + connectTimeout;
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(sock.fd(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int sendError = errno;
        if (sendError == EINTR)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(sendGiveUp - std::chrono::steady_clock::now());
        if ((sendError == EAGAIN || sendError == EWOULDBLOCK) && left.count() > 0) {
            SocketReady writable(sock.fd(), QSocketNotifier::Write, left);
            if (co_await writable.wait())
                continue;
        }
        co_return failed("Write failed", sent == 0 && isReset(sendError));
    }

    // The bound holds for each wait for more of the answer, as SO_RCVTIMEO
    // does for each blocking read.
    AnswerLine line;
    char buffer[Framing::readChunk];
    for (;;) {
        SocketReady readable(sock.fd(), QSocketNotifier::Read, answerWait);
        if (!co_await readable.wait())
            co_return failed(invalidResponseText);
        const ssize_t n = ::recv(sock.fd(), buffer, sizeof buffer, 0);
        const int readError = n < 0 ? errno : 0;
        if (n < 0 && (readError == EINTR || readError == EAGAIN || readError == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            const bool reset = line.empty() && (n == 0 || isReset(readError));
            sock.close();
            co_return line.decoded(reset);
        }
        const AnswerLine::Step step = line.add(buffer, static_cast<std::size_t>(n));
        if (step == AnswerLine::Step::tooLong)
            co_return failed(invalidResponseText);
        if (step == AnswerLine::Step::complete)
            break;
    }
    sock.close();
    co_return line.decoded(false);
}

QCoro::Task<HelperResponse> HelperClient::send(HelperRequest request) const
{
    QCoro::Task<Exchange> pending = exchange(std::move(request));
    Exchange result = co_await pending;
    co_return result.response;
}
