/* uapi_floor: the least a status answer can cost, for helper_load --real to
 * hold the helper against. Asks each tunnel's control socket for its figures
 * the plainest way ("get=1" and an empty line, the answer read up to its
 * empty line), one tunnel after the other, ROUNDS times over.
 *
 *   uapi_floor ROUNDS FOLDER INTERFACE...
 *
 * Exits 0 only when every exchange got a whole answer that ends "errno=0". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static int exchange(const char* path)
{
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof addr.sun_path)
        return -1;
    strcpy(addr.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, (const struct sockaddr*)&addr, sizeof addr) != 0 || write(fd, "get=1\n\n", 7) != 7) {
        close(fd);
        return -1;
    }
    char buffer[8192];
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n <= 0)
            break;
        used += (size_t)n;
        buffer[used] = '\0';
        if (strstr(buffer, "\n\n") || used == sizeof buffer - 1)
            break;
    }
    close(fd);
    buffer[used] = '\0';
    return strstr(buffer, "errno=0\n") ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: uapi_floor ROUNDS FOLDER INTERFACE...\n");
        return 2;
    }
    const long rounds = atol(argv[1]);
    char path[256];
    for (long r = 0; r < rounds; ++r) {
        for (int i = 3; i < argc; ++i) {
            snprintf(path, sizeof path, "%s/%s.sock", argv[2], argv[i]);
            if (exchange(path) != 0) {
                fprintf(stderr, "uapi_floor: no answer from %s\n", path);
                return 1;
            }
        }
    }
    return 0;
}
