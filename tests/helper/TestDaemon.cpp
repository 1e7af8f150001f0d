/*
 * Starts the test server binary PV_HELPER_TESTD with posix_spawn, using the TempDir's socket,
 * runtime, temp and state paths and sending its standard error to a log file. The constructor
 * waits up to five seconds for the socket to accept a connection before setting started().
 * terminate() sends SIGTERM, reaps the process and sets m_pid to -1, so the destructor's SIGKILL
 * and wait apply only to a server still running. runToExit runs the binary once with only the
 * arguments given and returns its exit status and standard error.
 */
#include "TestDaemon.h"

#include "SocketClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

TestDaemon::TestDaemon(const TempDir& folder, std::vector<std::string> extraArguments,
                       const std::string& workingDirectory, std::vector<std::string> launcher)
    : m_socketPath(folder / "s.sock")
    , m_runtimeDir(folder / "wireguard")
    , m_stateDir(folder / "state")
    , m_logPath(folder / "daemon.log")
{
    // Launcher arguments come first, so a launcher becomes argv[0] and the server binary follows
    // it. posix_spawn does not search PATH, so argv[0] must be a full path.
    std::vector<std::string> args = std::move(launcher);
    for (const std::string& a :
         {std::string(PV_HELPER_TESTD), "--socket=" + m_socketPath, "--runtime-dir=" + m_runtimeDir,
          "--temp-dir=" + folder.path(), "--state-dir=" + m_stateDir})
        args.push_back(a);
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    // These pointers point into args, which must stay alive until posix_spawn returns.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File descriptor 2 of the child is the log file, opened for appending.
    posix_spawn_file_actions_addopen(&actions, 2, m_logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The child changes to workingDirectory before it runs the program.
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The child gets the test's own environment.
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << PV_HELPER_TESTD;
        // -1 makes the destructor and terminate() do nothing.
        m_pid = -1;
        return;
    }
    // Connectable means listening; the node appears at bind, a moment earlier.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (canConnect(m_socketPath)) {
            m_started = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The log is added to the failure message to show why the server never listened.
    ADD_FAILURE() << "the test server did not start listening; log:\n" << log();
}

TestDaemon::~TestDaemon()
{
    // Only a child still owned is killed and reaped.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string TestDaemon::log() const
{
    return readFile(m_logPath);
}

int TestDaemon::terminate()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // Waits for the exit, so the exit status can be returned.
    const pid_t rc = ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    // A child ended by a signal, or a failed wait, gives -1.
    if (rc < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int TestDaemon::runToExit(const std::vector<std::string>& arguments, std::string& standardError)
{
    std::vector<std::string> args = {PV_HELPER_TESTD};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The folder holds only the stderr file and is removed when this function returns, after it
    // has been read.
    TempDir folder;
    const std::string logPath = folder / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    standardError = readFile(logPath);
    // A child ended by a signal gives -1, like terminate().
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
