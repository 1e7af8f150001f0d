#include "ConnectionLoop.h"

#include "FileIo.h"
#include "Log.h"
#include "StatusCollector.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Connections taken in one round of the loop at most, so that requests that
// are read already are not held up by a flood of new ones.
constexpr int acceptsPerRound = 32;

int makeWakeFd()
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        throw std::runtime_error("eventfd failed: " + std::to_string(errno));
    return fd;
}

// False, with the reason in the log, when the connection cannot be given both.
bool makeBlockingWithSendTimeout(int fd, std::chrono::milliseconds timeout)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Log::line("Cannot make a connection blocking: " + std::to_string(errno));
        return false;
    }
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        Log::line("Cannot bound the sending of an answer: " + std::to_string(errno));
        return false;
    }
    return true;
}

// One send that never waits; what does not fit at once is dropped.
void sendWithoutWaiting(int fd, const std::string& data)
{
    ssize_t n = 0;
    do
        n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
}

// The accounts besides root and the daemon's own user that are served.
std::size_t servedAccounts(const HelperSettings& settings)
{
    std::set<uid_t> accounts;
    for (const uid_t uid : settings.allowedUids) {
        if (!isPrivilegedPeer(uid))
            accounts.insert(uid);
    }
    return accounts.size();
}

std::optional<WorkerPool::Account> shareOf(uid_t uid)
{
    if (isPrivilegedPeer(uid))
        return std::nullopt;
    return uid;
}

}  // namespace

ConnectionLoop::ConnectionLoop(const HelperSettings& settings, const ServerLimits& limits, int listenFd,
                               TunnelOwners& owners)
    : m_settings(settings)
    , m_limits(limits)
    , m_listenFd(listenFd)
    , m_wakeFd(makeWakeFd())
    , m_owners(owners)
    , m_connectionShare(connectionShare(limits, servedAccounts(settings)))
    , m_status([this] { return collectSnapshot(); })
    , m_statusPool(statusThreads)
    , m_pool(limits.workers, workerShare(limits, servedAccounts(settings)))
{}

ConnectionLoop::~ConnectionLoop()
{
    closeQuietly(m_wakeFd);
}

void ConnectionLoop::run()
{
    for (;;) {
        auto fds = pollSet();
        const std::size_t firstSending = 2 + m_reading.size();
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
        if (ready < 0 && errno != EINTR)
            Log::line("poll failed: " + std::to_string(errno));
        if (ready > 0) {
            if (fds[1].revents)
                drainWakeUps();
            serviceWritable(fds, firstSending);
            serviceReadable(fds);
            // A flood of connections is taken in quickly, so that another
            // account's connection does not wait behind it in the backlog.
            for (int i = 0; fds[0].revents && i < acceptsPerRound && m_openConnections.load() < m_limits.maxConnections;
                 ++i) {
                if (!acceptOne())
                    break;
            }
        }
        // After the wake-ups are drained: one handed over later wakes the next poll.
        takeHandedOver();
        dropExpired();
    }
}

// [0] the listener (only while there is room), [1] the wake-up, then one per
// reading client, then one per answer still being sent.
std::vector<pollfd> ConnectionLoop::pollSet() const
{
    std::vector<pollfd> fds;
    const bool room = m_openConnections.load() < m_limits.maxConnections;
    fds.push_back({room ? m_listenFd : -1, POLLIN, 0});
    fds.push_back({m_wakeFd, POLLIN, 0});
    for (const auto& client : m_reading)
        fds.push_back({client.fd, POLLIN, 0});
    for (const auto& client : m_sending)
        fds.push_back({client.fd, POLLOUT, 0});
    return fds;
}

int ConnectionLoop::pollTimeoutMs() const
{
    if (m_reading.empty() && m_sending.empty())
        return -1;
    auto earliest = Clock::time_point::max();
    for (const auto& client : m_reading)
        earliest = std::min(earliest, client.deadline);
    for (const auto& client : m_sending)
        earliest = std::min(earliest, client.deadline);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

bool ConnectionLoop::acceptOne()
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Log::line("Accept failed: " + std::to_string(errno));
        return false;
    }
    const Peer peer = peerOf(m_settings, fd);
    // Strangers are told no, but only so many of them may keep a slot busy.
    if (!peer.allowed && strangersReading() >= m_limits.maxStrangerReads) {
        closeQuietly(fd);
        return true;
    }
    if (peer.allowed && !admit(fd, peer)) {
        closeQuietly(fd);
        return true;
    }
    ++m_openConnections;
    // A client mostly writes its request as soon as it is connected: it is
    // read now, without another round through poll for it.
    Reading client{fd, peer, std::string(), Clock::now() + m_limits.readTimeout};
    const ReadState state = readMore(client);
    settle(std::move(client), state, m_reading);
    return true;
}

ConnectionLoop::ReadState ConnectionLoop::readMore(Reading& client) const
{
    char chunk[4096];
    const ssize_t n = ::read(client.fd, chunk, sizeof chunk);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? ReadState::waiting : ReadState::drop;
    if (n == 0)  // end of stream: everything so far is the request
        return client.buffer.empty() ? ReadState::drop : ReadState::complete;
    const std::size_t searchFrom = client.buffer.size();
    client.buffer.append(chunk, static_cast<std::size_t>(n));
    const auto lineEnd = client.buffer.find('\n', searchFrom);
    if (lineEnd == std::string::npos)
        return client.buffer.size() > m_limits.maxRequestBytes ? ReadState::drop : ReadState::waiting;
    if (lineEnd > m_limits.maxRequestBytes || lineEnd == 0)
        return ReadState::drop;
    client.buffer.resize(lineEnd);  // bytes after the line feed are never looked at
    return ReadState::complete;
}

void ConnectionLoop::serviceReadable(const std::vector<pollfd>& fds)
{
    // fds[2 + i] belongs to m_reading[i] as it was when the set was built.
    std::vector<Reading> stillReading;
    for (std::size_t i = 0; i < m_reading.size(); ++i) {
        Reading& client = m_reading[i];
        const ReadState state = fds[2 + i].revents ? readMore(client) : ReadState::waiting;
        settle(std::move(client), state, stillReading);
    }
    m_reading = std::move(stillReading);
}

void ConnectionLoop::settle(Reading&& client, ReadState state, std::vector<Reading>& stillReading)
{
    if (state == ReadState::waiting)
        stillReading.push_back(std::move(client));
    else if (state == ReadState::complete && !client.peer.allowed)
        refuse(client.fd);
    else if (state == ReadState::complete)
        startServing(std::move(client));
    else
        closeConnection(client.fd);
}

// fds[first + i] belongs to m_sending[i] as it was when the set was built.
void ConnectionLoop::serviceWritable(const std::vector<pollfd>& fds, std::size_t first)
{
    std::vector<Sending> stillSending;
    for (std::size_t i = 0; i < m_sending.size(); ++i) {
        Sending& client = m_sending[i];
        if (!fds[first + i].revents) {
            stillSending.push_back(std::move(client));
            continue;
        }
        const ssize_t n = ::send(client.fd, client.rest.data(), client.rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            stillSending.push_back(std::move(client));
        } else if (n > 0 && static_cast<std::size_t>(n) < client.rest.size()) {
            client.rest.erase(0, static_cast<std::size_t>(n));
            stillSending.push_back(std::move(client));
        } else {
            closeConnection(client.fd);  // all sent, or the client has gone
        }
    }
    m_sending = std::move(stillSending);
}

void ConnectionLoop::takeHandedOver()
{
    std::lock_guard lock(m_handOverMutex);
    for (auto& client : m_handedOver)
        m_sending.push_back(std::move(client));
    m_handedOver.clear();
}

void ConnectionLoop::dropExpired()
{
    const auto now = Clock::now();
    std::vector<Reading> stillReading;
    for (auto& client : m_reading) {
        if (client.deadline <= now)
            closeConnection(client.fd);  // too slow: closed without an answer
        else
            stillReading.push_back(std::move(client));
    }
    m_reading = std::move(stillReading);
    std::vector<Sending> stillSending;
    for (auto& client : m_sending) {
        if (client.deadline <= now)
            closeConnection(client.fd);  // does not read its answer: given up
        else
            stillSending.push_back(std::move(client));
    }
    m_sending = std::move(stillSending);
}

// Status goes to threads of its own, so that it is answered while every
// worker waits for a wg-quick. The request is taken here for that; it is at
// most maxRequestBytes long.
void ConnectionLoop::startServing(Reading&& client)
{
    Request request = takeRequest(client.buffer, client.peer);
    if (request.asksForStatus()) {
        m_statusPool.post([this, fd = client.fd, uid = client.peer.uid] {
            m_status.request([this, fd, uid](const StatusSnapshot& snapshot) {
                if (isPrivilegedPeer(uid))
                    answerShared(fd, snapshot.wholeLine);
                else
                    answerShared(fd, statusFor(snapshot.whole, snapshot.owners, uid).encode().value_or(std::string()));
            });
        });
        return;
    }
    m_pool.post([this, fd = client.fd,
                 request = std::move(request)] { answer(fd, handleRequest(m_settings, m_owners, request)); },
                shareOf(client.peer.uid));
}

// The refusal is one short line, which a fresh connection's buffer always
// takes at once; a stranger gets no second try.
void ConnectionLoop::refuse(int fd)
{
    static const std::string line =
        HelperResponse::failure(HelperResponse::notAuthorizedError).encode().value_or(std::string()) + '\n';
    sendWithoutWaiting(fd, line);
    closeConnection(fd);
}

ConnectionLoop::StatusSnapshot ConnectionLoop::collectSnapshot()
{
    StatusSnapshot snapshot;
    snapshot.whole = collectStatus(m_settings);
    snapshot.wholeLine = snapshot.whole.encode().value_or(std::string());
    snapshot.owners = m_owners.current(snapshot.whole.activeTunnels.value_or(std::vector<std::string>{}));
    return snapshot;
}

void ConnectionLoop::answer(int fd, const std::string& line)
{
    // Without a bound on the send, a client that does not read would hold
    // this worker for ever: then only what fits at once is sent.
    if (makeBlockingWithSendTimeout(fd, m_limits.answerTimeout))
        sendAll(fd, line + '\n');  // a client that has gone away is no concern of ours
    else
        sendWithoutWaiting(fd, line + '\n');
    closeConnection(fd);
}

// The thread that collected answers everyone who shared the collection. An
// answer fits a fresh connection's buffer; where it does not, the loop sends
// the rest as the client reads it, so that a client slow to read holds up
// nobody else.
void ConnectionLoop::answerShared(int fd, const std::string& line)
{
    const std::string whole = line + '\n';
    ssize_t n = 0;
    do
        n = ::send(fd, whole.data(), whole.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(whole.size()) || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        closeConnection(fd);
        return;
    }
    const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    {
        std::lock_guard lock(m_handOverMutex);
        m_handedOver.push_back({fd, whole.substr(sent), Clock::now() + m_limits.answerTimeout});
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
}

bool ConnectionLoop::admit(int fd, const Peer& peer)
{
    if (isPrivilegedPeer(peer.uid))
        return true;
    std::lock_guard lock(m_accountsMutex);
    int& open = m_openByAccount[peer.uid];
    if (open >= m_connectionShare)
        return false;
    ++open;
    m_accountOf[fd] = peer.uid;
    return true;
}

void ConnectionLoop::closeConnection(int fd)
{
    {
        // Before the close: once closed, the number may be given to a new connection.
        std::lock_guard lock(m_accountsMutex);
        if (const auto account = m_accountOf.find(fd); account != m_accountOf.end()) {
            if (--m_openByAccount[account->second] <= 0)
                m_openByAccount.erase(account->second);
            m_accountOf.erase(account);
        }
    }
    closeQuietly(fd);
    // The loop leaves the listener out of its poll while every connection is
    // taken, and only then needs waking to look at it again: the one close
    // that makes room wakes it (only the loop adds connections).
    if (m_openConnections.fetch_sub(1) < m_limits.maxConnections)
        return;
    const std::uint64_t one = 1;
    // A full counter is as good.
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

int ConnectionLoop::strangersReading() const
{
    return static_cast<int>(
        std::count_if(m_reading.begin(), m_reading.end(), [](const Reading& client) { return !client.peer.allowed; }));
}

void ConnectionLoop::drainWakeUps() const
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &count, sizeof count);
}
