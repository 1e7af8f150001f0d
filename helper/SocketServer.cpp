#include "SocketServer.h"

#include "ConnectionLoop.h"
#include "FileIo.h"
#include "Log.h"
#include "TunnelOwners.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Ready before the handler is installed, so the handler only calls unlink.
char g_socketPath[sizeof(sockaddr_un::sun_path)];

[[noreturn]] void fail(const std::string& what, int error, int fd)
{
    Log::line(what + std::to_string(error));
    closeQuietly(fd);
    std::exit(1);
}

int bindSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail("Failed to create socket: ", errno, -1);
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that does not fit would be cut short silently; refuse it instead.
    if (path.size() >= sizeof addr.sun_path)
        fail("Failed to bind socket: ", ENAMETOOLONG, fd);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        fail("Failed to bind socket: ", errno, fd);
    return fd;
}

// Descriptors inherited from whoever started the daemon must not reach the
// tools it runs either; its own are opened close-on-exec.
void markInheritedDescriptorsCloseOnExec()
{
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const auto names = listFolder("/proc/self/fd");
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
        const int fd = std::atoi(name.c_str());
        if (fd > 2)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);  // the listing's own descriptor may be gone already
    }
}

void installSignalHandlers()
{
    struct sigaction term {};
    term.sa_handler = handleSigterm;
    sigemptyset(&term.sa_mask);
    if (::sigaction(SIGTERM, &term, nullptr) != 0)
        Log::line("Cannot handle SIGTERM: " + std::to_string(errno));
    // Sockets are written with MSG_NOSIGNAL; this covers standard error too,
    // which may be a pipe whose reader has gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0)
        Log::line("Cannot ignore SIGPIPE: " + std::to_string(errno));
}

}  // namespace

void handleSigterm(int)
{
    ::unlink(g_socketPath);
    ::_exit(0);
}

void runServer(const HelperSettings& settings, const ServerLimits& limits)
{
    markInheritedDescriptorsCloseOnExec();
    // Before the socket: a daemon that cannot tell whose tunnels are up serves nobody.
    std::optional<TunnelOwners> owners;
    try {
        owners.emplace(settings);
    } catch (const std::exception& e) {
        Log::line(std::string("Failed to start: ") + e.what());
        std::exit(1);
    }
    ::unlink(settings.socketPath.c_str());  // left by an earlier run, or nothing there
    const int fd = bindSocket(settings.socketPath);
    std::memcpy(g_socketPath, settings.socketPath.c_str(), settings.socketPath.size() + 1);
    // From the moment the node exists, SIGTERM removes it: a stop that comes
    // while the socket is being set up must not leave the node behind.
    installSignalHandlers();
    // The peer check decides who is served; an application must be able to
    // connect to be told.
    if (::chmod(settings.socketPath.c_str(), 0666) != 0) {
        const int error = errno;
        ::unlink(g_socketPath);
        fail("Failed to set socket permissions: ", error, fd);
    }
    // The loop polls before it accepts, so the listener must not block.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        fail("Failed to listen: ", errno, fd);
    if (::listen(fd, 5) != 0)
        fail("Failed to listen: ", errno, fd);
    Log::line("Listening on " + settings.socketPath);
    try {
        ConnectionLoop loop(settings, limits, fd, *owners);
        loop.run();
    } catch (const std::exception& e) {
        Log::line(std::string("Failed to start: ") + e.what());
    }
    ::unlink(g_socketPath);
    std::exit(1);
}
