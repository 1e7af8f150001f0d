// pellvesk-failing-calls: put before the C library with LD_PRELOAD, it makes
// one call of the daemon's fail, so that a test sees what the daemon does
// then. PV_FAILING_CALL names it:
//   chmod       every chmod fails with EROFS
//   sndtimeo    setsockopt(SOL_SOCKET, SO_SNDTIMEO) fails with ENOPROTOOPT
// Everything else goes on to the C library. For tests only.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

bool failing(const char* call)
{
    const char* which = std::getenv("PV_FAILING_CALL");
    return which && std::strcmp(which, call) == 0;
}

}  // namespace

extern "C" int chmod(const char* path, mode_t mode)
{
    if (failing("chmod")) {
        errno = EROFS;
        return -1;
    }
    using Chmod = int (*)(const char*, mode_t);
    static const auto next = reinterpret_cast<Chmod>(::dlsym(RTLD_NEXT, "chmod"));
    return next(path, mode);
}

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length)
{
    if (failing("sndtimeo") && level == SOL_SOCKET && name == SO_SNDTIMEO) {
        errno = ENOPROTOOPT;
        return -1;
    }
    using Setsockopt = int (*)(int, int, int, const void*, socklen_t);
    static const auto next = reinterpret_cast<Setsockopt>(::dlsym(RTLD_NEXT, "setsockopt"));
    return next(fd, level, name, value, length);
}
