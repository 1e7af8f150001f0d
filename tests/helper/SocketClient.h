#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// What came back on one connection: everything until the server closed it.
struct Exchange {
    bool connected = false;
    bool closedByServer = false;  // false: still open when the wait ran out
    std::string received;
};

bool canConnect(const std::string& socketPath);

// Sends the pieces with a pause between them, optionally ends the stream,
// then reads until the server closes or `wait` runs out.
Exchange converse(const std::string& socketPath, const std::vector<std::string>& pieces, bool endStream = false,
                  std::chrono::milliseconds wait = std::chrono::seconds(10),
                  std::chrono::milliseconds pause = std::chrono::milliseconds(50));
// One request line, answered.
std::string ask(const std::string& socketPath, const std::string& requestLine);

// The same from a child process running as uid (and gid) `uid`.
Exchange exchangeAs(uid_t uid, const std::string& socketPath, const std::string& request,
                    std::chrono::milliseconds wait = std::chrono::seconds(10));

// A connected socket that sends `prefix` and then nothing; -1 on failure.
int openSilentClient(const std::string& socketPath, const std::string& prefix = std::string());
