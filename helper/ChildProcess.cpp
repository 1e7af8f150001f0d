#include "ChildProcess.h"

#include "FileIo.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
    return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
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

void drainPipes(int outFd, int errFd, ChildProcess::Result& result)
{
    while (outFd >= 0 || errFd >= 0) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};  // a negative fd is skipped
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (outFd >= 0 && fds[0].revents)
            appendAvailable(outFd, result.standardOutput);
        if (errFd >= 0 && fds[1].revents)
            appendAvailable(errFd, result.standardError);
    }
    closeQuietly(outFd);
    closeQuietly(errFd);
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
    drainPipes(out.readEnd, err.readEnd, result);
    result.status = waitForExit(pid);
    return result;
}
