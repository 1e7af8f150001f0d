#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Runs a program (looked up on PATH) and waits for it; the exit status, or -1.
// Standard output goes into *output when given, else with standard error to
// the test's own log.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr);
// Runs a shell command line with /bin/sh -c.
int runShell(const std::string& script, std::string* output = nullptr);

// Starts a program in the background; it gets SIGTERM when the test process
// ends, whatever way it ends. Standard error goes to logPath.
int startBackground(const std::vector<std::string>& argv, const std::string& logPath);

// Sends one request line from a child process running as uid (and gid)
// `uid` (0: as root) and returns everything the server sent back; the text
// starts with "client failed" when the child could not connect or write. The
// socket is reached from its folder, so that a long path (one through
// /proc/PID/root) still fits an address.
std::string exchangeAsUser(uid_t uid, const std::string& socketPath, const std::string& line);

// The first line of a text, without its line end.
std::string firstLine(const std::string& text);
// A whole file, or nothing when it cannot be read.
std::string readAll(const std::string& path);
// Whether a Unix stream socket at path accepts a connection now.
bool canConnect(const std::string& path);
// Waits up to ten seconds for a socket at path to accept.
bool waitForListener(const std::string& path);
