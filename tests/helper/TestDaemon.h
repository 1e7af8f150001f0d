#pragma once

#include "TempDir.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The test-only server on a socket, runtime folder and tools of the test's
// own. Tools are given as candidate options (see pellvesk-helper-testd).
class TestDaemon {
public:
    // Socket folder/s.sock, runtime folder folder/wireguard (not created),
    // configuration copies under folder, the daemon's state in folder/state,
    // standard error into folder/daemon.log.
    // A launcher (such as {"/usr/bin/unshare", "-n", "--"}) runs the server in
    // its place; it must end by executing it, so that pid() is the server's.
    explicit TestDaemon(const TempDir& folder, std::vector<std::string> extraArguments = {},
                        const std::string& workingDirectory = "/", std::vector<std::string> launcher = {});
    ~TestDaemon();
    TestDaemon(const TestDaemon&) = delete;
    TestDaemon& operator=(const TestDaemon&) = delete;

    const std::string& socketPath() const { return m_socketPath; }
    const std::string& runtimeDir() const { return m_runtimeDir; }
    const std::string& stateDir() const { return m_stateDir; }
    std::string log() const;
    bool started() const { return m_started; }
    pid_t pid() const { return m_pid; }

    // SIGTERM, then the exit status (-1 when it did not exit normally).
    int terminate();

    // Runs the server with these arguments only and waits for it to end.
    static int runToExit(const std::vector<std::string>& arguments, std::string& standardError);

private:
    std::string m_socketPath;
    std::string m_runtimeDir;
    std::string m_stateDir;
    std::string m_logPath;
    pid_t m_pid = -1;
    bool m_started = false;
};
