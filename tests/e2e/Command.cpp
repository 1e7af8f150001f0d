/*
 * Runs programs and socket exchanges for end-to-end tests. runCommand and runShell spawn a program
 * and wait for it. startBackground forks a long-lived process that logs to a file. exchangeAsUser
 * sends one line from a child running as another user. canConnect and waitForListener poll a
 * socket until it accepts.
 */
#include "Command.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The list points into the strings' own buffers, so items must outlive it and stay unchanged. The
// trailing null ends the argument list for exec.
std::vector<char*> pointers(std::vector<std::string>& items)
{
    std::vector<char*> list;
    for (auto& item : items)
        list.push_back(item.data());
    list.push_back(nullptr);
    return list;
}

}  // namespace

int runCommand(const std::vector<std::string>& argv, std::string* output)
{
    // A copy is made because pointers() needs writable strings.
    std::vector<std::string> args = argv;
    auto list = pointers(args);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is always /dev/null, so a child that reads input sees end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output) {
        // O_CLOEXEC keeps both pipe ends out of the child after exec. The dup2 action still gives
        // it descriptor 1, which does not carry that flag.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, list[0], &actions, nullptr, list.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        ::close(fds[1]);
        if (rc == 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                output->append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
    }
    if (rc != 0)
        return -1;
    int status = 0;
    // A child ended by a signal returns -1, the same as a failed spawn.
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int runShell(const std::string& script, std::string* output)
{
    return runCommand({"/bin/sh", "-c", script}, output);
}

int startBackground(const std::vector<std::string>& argv, const std::string& logPath)
{
    std::vector<std::string> args = argv;
    auto list = pointers(args);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // In the child: only calls that are safe after fork.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The log is opened for appending, so several starts with one path add to one file. A failure
    // in the child exits with 127, which the caller sees only by waiting for the pid.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0)
        ::_exit(127);
    ::execvp(list[0], list.data());
    ::_exit(127);
}

std::string exchangeAsUser(uid_t uid, const std::string& socketPath, const std::string& line)
{
    // For "a/b/sock", folder is "a/b/" and name is "sock". A path without a slash gives an empty
    // folder, which the child replaces with "/".
    const std::string folder = socketPath.substr(0, socketPath.rfind('/') + 1);
    const std::string name = socketPath.substr(socketPath.rfind('/') + 1);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "client failed: no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In the child: only calls that are safe after fork. Only this call's
        // own pipe stays open: the write ends of calls on other threads,
        // copied by the fork, would keep their readers from seeing an end.
        if (fds[1] > 3)
            ::close_range(3, static_cast<unsigned>(fds[1]) - 1, 0);
        ::close_range(static_cast<unsigned>(fds[1]) + 1, ~0U, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, name.c_str(), sizeof addr.sun_path - 1);
        // Connecting by the bare name after chdir keeps sun_path short whatever the folder's
        // length.
        if (::chdir(folder.empty() ? "/" : folder.c_str()) != 0)
            ::_exit(1);
        // Groups are dropped and the gid set before the uid, since after setresuid the child could
        // no longer change them.
        if (uid != 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
            ::_exit(1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Exit codes 1, 2 and 3 tell setup, connect-or-write and relay failures apart in the
        // returned status.
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
            || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            ::_exit(2);
        char buffer[4096];
        // Reads until the server closes the connection, so the answer is everything the server
        // sent.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            if (::write(fds[1], buffer, static_cast<std::size_t>(n)) != n)
                ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    // status is the raw wait status, so a child exit of 2 shows as "client failed: 512". A failed
    // fork shows as 0.
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "client failed: " + std::to_string(status);
    return answer;
}

std::string firstLine(const std::string& text)
{
    // With no line feed, find gives npos and the whole text is returned.
    return text.substr(0, text.find('\n'));
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool canConnect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The socket is closed at once, so the listener sees a connection that ends without data.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool waitForListener(const std::string& path)
{
    // Tries every 50 ms until ten seconds have passed, about 200 attempts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!canConnect(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
