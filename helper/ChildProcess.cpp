#include "ChildProcess.h"

#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
};

int openPipe(Pipe& p)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    p.readEnd = fds[0];
    p.writeEnd = fds[1];
    // Only our end: the child's end must stay blocking.
    const int flags = ::fcntl(p.readEnd, F_GETFL);
    if (flags < 0 || ::fcntl(p.readEnd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    return 0;
}

std::vector<char*> pointerList(std::vector<std::string>& items)
{
    std::vector<char*> list;
    for (auto& item : items)
        list.push_back(item.data());
    list.push_back(nullptr);
    return list;
}

// Where the child's descriptor 1 or 2 goes: a pipe end, or /dev/null.
int routeOutput(posix_spawn_file_actions_t& actions, int target, const Pipe& pipe, bool capture)
{
    if (capture)
        return posix_spawn_file_actions_adddup2(&actions, pipe.writeEnd, target);
    return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
}

int prepareActions(posix_spawn_file_actions_t& actions, const Pipe& out, bool captureOut, const Pipe& err,
                   bool captureErr)
{
    if (int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0))
        return rc;
    if (int rc = routeOutput(actions, STDOUT_FILENO, out, captureOut))
        return rc;
    return routeOutput(actions, STDERR_FILENO, err, captureErr);
}

int prepareAttributes(posix_spawnattr_t& attr)
{
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    if (int rc = posix_spawnattr_setsigdefault(&attr, &all))
        return rc;
    if (int rc = posix_spawnattr_setsigmask(&attr, &none))
        return rc;
    if (int rc = posix_spawnattr_setpgroup(&attr, 0))  // a group of its own, named by its pid
        return rc;
    return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

void appendAvailable(int& fd, std::string& sink)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        closeQuietly(fd);
        fd = -1;
        return;
    }
    sink.append(buffer, static_cast<std::size_t>(n));
}

// Reads what is in the pipe now, without waiting for more.
void readWhatIsThere(int& fd, std::string& sink)
{
    while (fd >= 0) {
        const std::size_t before = sink.size();
        appendAvailable(fd, sink);
        if (fd >= 0 && sink.size() == before)
            return;  // nothing more buffered
    }
}

// Reads both pipes while the child runs. The pipes' end of file is not enough
// to stop on: a process the child left running in the background (a PostUp
// line ending in "&") keeps them open for as long as it lives. So the child's
// own exit, seen through its pidfd, also ends the reading.
int pollTimeoutMs(const std::optional<std::chrono::steady_clock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void drainPipes(pid_t pid, int outFd, int errFd, const ChildProcess& child, ChildProcess::Result& result)
{
    // glibc's pidfd_open() wrapper lacks C linkage in this release's header; the
    // system call is the same. -1 on kernels before 5.3: then the pipes alone.
    const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (child.timeout)
        deadline = std::chrono::steady_clock::now() + *child.timeout;
    // With a time-out, a child without pipes is still watched until it exits.
    while (outFd >= 0 || errFd >= 0 || (deadline && exitFd >= 0)) {
        pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {exitFd, POLLIN, 0}};  // negative fds are skipped
        const int ready = ::poll(fds, 3, pollTimeoutMs(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            // The group keeps its id while the child is not reaped, so this
            // reaches no one else's processes. waitForExit reaps the child.
            ::kill(-pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        if (outFd >= 0 && fds[0].revents)
            appendAvailable(outFd, result.standardOutput);
        if (errFd >= 0 && fds[1].revents)
            appendAvailable(errFd, result.standardError);
        if (exitFd >= 0 && fds[2].revents) {
            // Everything the child wrote before it exited is in the pipes by now.
            readWhatIsThere(outFd, result.standardOutput);
            readWhatIsThere(errFd, result.standardError);
            break;
        }
    }
    closeQuietly(outFd);
    closeQuietly(errFd);
    if (exitFd >= 0)
        closeQuietly(exitFd);
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return -1;
}

int spawn(pid_t& pid, const ChildProcess& child, const Pipe& out, const Pipe& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int rc = posix_spawn_file_actions_init(&actions))
        return rc;
    if (int rc = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    int rc = prepareActions(actions, out, child.standardOutput == ChildProcess::Output::capture, err,
                            child.standardError == ChildProcess::Output::capture);
    if (rc == 0)
        rc = prepareAttributes(attr);
    if (rc == 0) {
        std::vector<std::string> argv{child.program};
        argv.insert(argv.end(), child.arguments.begin(), child.arguments.end());
        auto argvList = pointerList(argv);
        std::vector<std::string> envCopy = child.environment.value_or(std::vector<std::string>{});
        auto envList = pointerList(envCopy);
        rc = posix_spawn(&pid, child.program.c_str(), &actions, &attr, argvList.data(),
                         child.environment ? envList.data() : environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

ChildProcess::Result ChildProcess::run() const
{
    Result result;
    Pipe out;
    Pipe err;
    if (standardOutput == Output::capture)
        result.startError = openPipe(out);
    if (result.startError == 0 && standardError == Output::capture)
        result.startError = openPipe(err);
    pid_t pid = -1;
    if (result.startError == 0)
        result.startError = spawn(pid, *this, out, err);
    // Our copies of the write ends must go, or the reads below never see the end.
    closeQuietly(out.writeEnd);
    closeQuietly(err.writeEnd);
    if (result.startError != 0) {
        closeQuietly(out.readEnd);
        closeQuietly(err.readEnd);
        result.status = -1;
        return result;
    }
    drainPipes(pid, out.readEnd, err.readEnd, *this, result);
    result.status = waitForExit(pid);
    return result;
}
