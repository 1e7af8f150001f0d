/*
 * Binds a Unix socket with a backlog of zero and never accepts. It then connects non-blocking
 * clients until connect fails with EAGAIN, after which a blocking connect would wait. The
 * destructor closes the clients and the listener and removes the socket node.
 */
#include "StuckListener.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

StuckListener::StuckListener(const QString& path)
    : m_path(QFile::encodeName(path).toStdString())
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof addr.sun_path - 1);
    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Any failure here returns with m_full still false, which full() reports.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listen, 0) != 0)
        return;
    // Non-blocking clients queue up until the kernel refuses one more.
    for (int i = 0; i < 64 && !m_full; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        m_clients.push_back(fd);
        // A connect error other than EAGAIN leaves m_full false and the loop tries another client,
        // up to 64 in all.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            m_full = errno == EAGAIN;
    }
}

StuckListener::~StuckListener()
{
    for (const int fd : m_clients)
        ::close(fd);
    if (m_listen >= 0) {
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }
}
