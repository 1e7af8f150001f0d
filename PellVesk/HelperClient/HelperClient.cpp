#include "HelperClient.h"

#include "Async.h"
#include "FileDescriptor.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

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

}  // namespace

std::chrono::seconds HelperClient::answerTimeout(HelperRequest::Command command)
{
    return command == HelperRequest::Command::status ? std::chrono::seconds(15) : std::chrono::seconds(120);
}

bool HelperClient::acceptsConnections(const std::string& socketPath, std::chrono::milliseconds bound)
{
    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd() < 0)
        return false;
    setTimeout(sock.fd(), SO_SNDTIMEO, bound);
    return connectTo(sock.fd(), socketPath) == 0;
}

HelperClient::Exchange HelperClient::exchangeSync(const HelperRequest& request) const
{
    auto failed = [](const char* text, bool unreachable = false) {
        return Exchange{HelperResponse::failure(text), unreachable};
    };
    FileDescriptor sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd() < 0)
        return failed("Socket creation failed");

    // On Linux SO_SNDTIMEO bounds a blocking connect too (a full backlog).
    setTimeout(sock.fd(), SO_SNDTIMEO, connectTimeout);
    if (const int error = connectTo(sock.fd(), m_socketPath); error != 0)
        return failed(unreachableText, isAbsent(error));

    const auto encoded = request.encode();
    if (!encoded)
        return failed("Encoding failed");
    const std::string message = *encoded + Framing::lineFeed;

    // MSG_NOSIGNAL: a helper that went away must not take the application with it.
    const ssize_t written = ::send(sock.fd(), message.data(), message.size(), MSG_NOSIGNAL);
    if (written < 0 || static_cast<std::size_t>(written) != message.size())
        return failed("Write failed", written < 0 && isReset(errno));

    setTimeout(sock.fd(), SO_RCVTIMEO,
               m_answerTimeoutOverride.count() > 0 ? m_answerTimeoutOverride
                                                   : std::chrono::milliseconds(answerTimeout(request.command)));
    std::string received;
    char buffer[Framing::readChunk];
    bool reset = false;
    for (;;) {
        const ssize_t n = ::recv(sock.fd(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return failed(invalidResponseText);  // bound ran out; socket closed by the guard
        if (n <= 0) {
            // End of stream, or a failed read treated like it; before any
            // byte of an answer it means the helper went away.
            reset = received.empty() && (n == 0 || isReset(errno));
            break;
        }
        received.append(buffer, static_cast<std::size_t>(n));
        if (received.find(Framing::lineFeed) != std::string::npos)
            break;
    }
    sock.close();

    const auto lineEnd = received.find(Framing::lineFeed);
    const std::string_view answer(received.data(), lineEnd == std::string::npos ? received.size() : lineEnd);
    auto response = HelperResponse::decode(answer);
    if (!response)
        return failed(invalidResponseText, reset);
    return Exchange{*response, false};
}

QCoro::Task<HelperClient::Exchange> HelperClient::exchange(HelperRequest request) const
{
    // The work item takes copies: the client may be gone before it runs.
    auto work = [socketPath = m_socketPath, timeout = m_answerTimeoutOverride, request = std::move(request)] {
        return HelperClient(socketPath, timeout).exchangeSync(request);
    };
    Exchange result = co_await Async::runBlocking(std::move(work));
    co_return result;
}

QCoro::Task<HelperResponse> HelperClient::send(HelperRequest request) const
{
    QCoro::Task<Exchange> pending = exchange(std::move(request));
    Exchange result = co_await pending;
    co_return result.response;
}
