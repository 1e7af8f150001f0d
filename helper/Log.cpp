/*
 * Sends each log line to syslog, standard error or both, as Log::open chose. Until open is called,
 * lines go to standard error only.
 */
#include "Log.h"

#include "FileIo.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {
bool g_toSyslog = false;
bool g_toStderr = true;
}  // namespace

void Log::open(bool toSyslog, bool toStderr)
{
    g_toSyslog = toSyslog;
    g_toStderr = toStderr;
    if (g_toSyslog)
        openlog("com.pellvesk.helper", LOG_PID | LOG_NDELAY, LOG_DAEMON);
}

bool Log::systemLogRunning()
{
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/dev/log");
    // A datagram connect succeeds only when some process has bound /dev/log.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

void Log::line(const std::string& text)
{
    const std::string message = "[PellVeskHelper] " + text;
    if (g_toSyslog)
        syslog(LOG_NOTICE, "%s", message.c_str());
    if (g_toStderr)
        writeAll(STDERR_FILENO, message + "\n");
}
