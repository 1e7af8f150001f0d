/*
 * Tells a served control socket from a dead one by trying to connect to it, and gives a node an
 * identity made of its inode and change time. Both isDead and isServed rest on one non-blocking
 * connect attempt with three possible outcomes. Only a refused connection marks a socket as dead,
 * and any outcome that cannot be told apart counts as served.
 */
#include "ControlSocket.h"

#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace ControlSocket {

NodeId idOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    // The change time becomes one nanosecond count: 5 s and 3 ns give 5000000003. A path that
    // lstat cannot reach gives the all-zero NodeId.
    return {st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

namespace {

enum class Answer { noSocket, refused, taken };

Answer connectTo(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return Answer::noSocket;
    sockaddr_un address{};
    // sun_path must also hold the terminating NUL, so a path exactly as long as the buffer is
    // refused as well.
    if (path.size() >= sizeof address.sun_path)
        return Answer::noSocket;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Never waits: a server whose backlog is full answers EAGAIN, and lives.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Answer::taken;  // cannot tell: taken for served, the safe side
    int result = 0;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    // ECONNREFUSED is what a socket node with no listener answers. Success, EAGAIN and every other
    // error fall to taken.
    const bool refused = result != 0 && errno == ECONNREFUSED;
    closeQuietly(fd);
    return refused ? Answer::refused : Answer::taken;
}

}  // namespace

bool isDead(const std::string& path)
{
    return connectTo(path) == Answer::refused;
}

bool isServed(const std::string& path)
{
    return connectTo(path) == Answer::taken;
}

}  // namespace ControlSocket
