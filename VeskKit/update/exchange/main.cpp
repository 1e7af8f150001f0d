// exchange-folders: gives two folders each other's names in one step.
//
//     exchange-folders FIRST SECOND
//
// The swap script puts a new release in place with it: renaming the install
// aside and the copy in would leave a moment in which the install's name
// holds nothing, and a kill or a power cut there leaves no program to start.
// Both paths must be absolute and name folders (no links) of this user.
// Exit status 0 only when the names were exchanged; then nothing else is done.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isOwnFolder(const char* path)
{
    struct stat status {};
    if (path[0] != '/') {
        std::fprintf(stderr, "exchange-folders: %s: not an absolute path\n", path);
        return false;
    }
    if (lstat(path, &status) != 0) {
        std::fprintf(stderr, "exchange-folders: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    if (S_ISLNK(status.st_mode) || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) {
        std::fprintf(stderr, "exchange-folders: %s: not a folder of this user\n", path);
        return false;
    }
    return true;
}

// The exchange is on disk once the folder that holds the name is; a failure
// here changes nothing of the exchange itself, so it is only reported.
void syncParent(const char* path)
{
    std::string parent(path);
    parent.erase(parent.find_last_of('/') + 1);
    const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
        std::fprintf(stderr, "exchange-folders: %s: %s\n", parent.c_str(), std::strerror(errno));
    if (folder >= 0)
        close(folder);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: exchange-folders FIRST SECOND\n");
        return 2;
    }
    if (!isOwnFolder(argv[1]) || !isOwnFolder(argv[2]))
        return 1;
    if (renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
        std::fprintf(stderr, "exchange-folders: %s, %s: %s\n", argv[1], argv[2], std::strerror(errno));
        return 1;
    }
    syncParent(argv[1]);
    syncParent(argv[2]);
    return 0;
}
