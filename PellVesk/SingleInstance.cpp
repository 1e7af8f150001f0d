#include "SingleInstance.h"

#include "FileDescriptor.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::string_view showRequest = "show\n";

// One byte more than the request: enough to tell it from anything longer.
constexpr std::size_t readLimit = showRequest.size() + 1;

// A later start writes its request as soon as it is connected; a caller that
// says nothing for this long is not one of ours.
constexpr int callerSilenceMs = 3000;

// How long accepting pauses when the system is out of descriptors or memory,
// instead of spinning on the caller that waits.
constexpr int acceptPauseMs = 100;

// How long a later start waits for its request to go out, and then for the
// first instance to hang up.
constexpr int handOverStepMs = 1000;

// The address of `path`, or false when it does not fit.
bool socketAddress(const QByteArray& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return true;
}

// Says why later starts will not be heard, and undoes what was done towards
// listening: closes `fd` and removes the node bound at `bound`; -1.
int cannotListen(const char* call, int error, int fd = -1, const QByteArray& bound = {})
{
    // Clean-up after a failure: nothing better to do should it fail too.
    if (!bound.isEmpty())
        ::unlink(bound.constData());
    if (fd >= 0)
        ::close(fd);
    std::fprintf(stderr, "PellVesk: cannot listen for later starts: %s failed (errno %d)\n", call, error);
    return -1;
}

// A socket listening at `path` for the user alone, or -1.
int listenAt(const QByteArray& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address)) {
        std::fprintf(stderr, "PellVesk: cannot listen for later starts: the path %s is too long\n", path.constData());
        return -1;
    }
    // Only the lock's holder listens, so a socket there now was left by an
    // instance that was killed.
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        return cannotListen("unlink", errno);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return cannotListen("socket", errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return cannotListen("bind", errno, fd);
    // Nobody can connect before listen(), so the mode set in between leaves
    // no moment open. A umask around bind() would hold for the whole process,
    // threads already running included.
    if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0)
        return cannotListen("chmod", errno, fd, path);
    if (::listen(fd, SOMAXCONN) != 0)
        return cannotListen("listen", errno, fd, path);
    return fd;
}

// Waits for `events` on `fd` until `deadline`; false when it passed or poll failed.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(deadline.remainingTime()));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// All of `bytes` within the bound of one step. MSG_NOSIGNAL: a first
// instance that went away must not take this start with it.
bool sendAll(int fd, std::string_view bytes)
{
    const QDeadlineTimer deadline(handOverStepMs);
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// The first instance hangs up once it has read the request; this start ends
// only after that, or after a step's bound.
void waitForHangUp(int fd)
{
    const QDeadlineTimer deadline(handOverStepMs);
    char bytes[16];
    while (waitFor(fd, POLLIN, deadline)) {
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
    }
}

// Calls the instance listening at `path` and asks it to show itself; true
// once the request is out.
bool askToShow(const QByteArray& path)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return false;
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.fd() < 0)
        return false;
    // Nobody listening yet, or a full backlog: the caller tries again.
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    if (!sendAll(socket.fd(), showRequest))
        return false;
    waitForHangUp(socket.fd());
    return true;
}

// A later start on the line. It is read from the event loop, a few bytes at a
// time, and hung up on once its request is whole, wrong, too long or too late;
// it then deletes itself.
class Caller : public QObject {
public:
    Caller(int fd, std::function<void()> onShow, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_readable(fd, QSocketNotifier::Read)
        , m_onShow(std::move(onShow))
    {
        connect(&m_readable, &QSocketNotifier::activated, this, &Caller::read);
        // What came with the time-out still counts: the event loop may have
        // been busy while both were due.
        m_silence.setSingleShot(true);
        connect(&m_silence, &QTimer::timeout, this, [this] {
            read();
            hangUp();
        });
        m_silence.start(callerSilenceMs);
    }

private:
    void read()
    {
        while (m_fd.fd() >= 0) {
            char bytes[readLimit];
            const ssize_t n = ::recv(m_fd.fd(), bytes, readLimit - m_received.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                hangUp();  // gone before its request was whole
                return;
            }
            m_received.append(bytes, static_cast<std::size_t>(n));
            answerOnceDecided();
        }
    }

    // A whole first line, or more bytes than the request without one, decide.
    void answerOnceDecided()
    {
        const std::size_t lineEnd = m_received.find('\n');
        if (lineEnd == std::string::npos && m_received.size() < readLimit)
            return;
        const bool show =
            lineEnd != std::string::npos && std::string_view(m_received).substr(0, lineEnd + 1) == showRequest;
        hangUp();
        if (show)
            m_onShow();
    }

    void hangUp()
    {
        if (m_fd.fd() < 0)
            return;
        // The notifier lets go of the descriptor before it closes.
        m_readable.setEnabled(false);
        m_silence.stop();
        m_fd.close();
        deleteLater();
    }

    FileDescriptor m_fd;
    QSocketNotifier m_readable;  // declared after m_fd: it goes before the descriptor closes
    QTimer m_silence;
    std::string m_received;
    std::function<void()> m_onShow;
};

}  // namespace

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : QObject(parent)
    , m_dir(runtimeDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                                 : std::move(runtimeDir))
{}

SingleInstance::~SingleInstance()
{
    // While the lock is still held: no later first instance's socket can be
    // at the path yet. The callers, children of this, close as QObject goes.
    stopListening();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::lockPath() const
{
    return m_dir + QStringLiteral("/pellvesk.lock");
}

QString SingleInstance::socketPath() const
{
    return m_dir + QStringLiteral("/pellvesk.instance");
}

SingleInstance::Role SingleInstance::claim()
{
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Without a usable runtime folder there is no way to tell; starting
        // is better than not starting at all.
        std::fprintf(stderr, "PellVesk: no instance lock at %s (errno %d)\n", QFile::encodeName(lockPath()).constData(),
                     errno);
        return Role::first;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK) {
            std::fprintf(stderr, "PellVesk: instance lock failed (errno %d)\n", error);
            return Role::first;
        }
        return handOver() ? Role::handedOver : Role::failed;
    }
    m_lockFd = fd;
    // For a person looking: whose lock it is.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size())
        std::fprintf(stderr, "PellVesk: could not write the pid into the instance lock (errno %d)\n", errno);
    listen();
    return Role::first;
}

void SingleInstance::listen()
{
    m_listenFd = listenAt(QFile::encodeName(socketPath()));
    if (m_listenFd < 0)
        return;
    m_listening = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listening, &QSocketNotifier::activated, this, &SingleInstance::acceptCallers);
}

void SingleInstance::acceptCallers()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            new Caller(
                fd, [this] { emit activationRequested(); }, this);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        std::fprintf(stderr, "PellVesk: cannot take a later start's call (errno %d)\n", errno);
        m_listening->setEnabled(false);
        QTimer::singleShot(acceptPauseMs, m_listening, [listening = m_listening] { listening->setEnabled(true); });
        return;
    }
}

void SingleInstance::stopListening()
{
    if (m_listenFd < 0)
        return;
    delete m_listening;
    m_listening = nullptr;
    // Its node goes too: a later start then finds nothing, not a socket nobody answers.
    const QByteArray path = QFile::encodeName(socketPath());
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        std::fprintf(stderr, "PellVesk: could not remove %s (errno %d)\n", path.constData(), errno);
    ::close(m_listenFd);
    m_listenFd = -1;
}

bool SingleInstance::handOver()
{
    // The first instance takes the lock a moment before it listens.
    const QByteArray path = QFile::encodeName(socketPath());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < handOverTimeoutMs) {
        if (askToShow(path))
            return true;
        QThread::msleep(100);
    }
    std::fprintf(stderr, "PellVesk: another instance holds %s but does not answer\n",
                 QFile::encodeName(lockPath()).constData());
    return false;
}
