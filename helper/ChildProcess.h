#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs one tool as a child process and waits for it. The program is a file
// path (never searched for), the arguments are separate elements, standard
// input is /dev/null, every signal starts at its default disposition with an
// empty mask, and the child inherits no descriptor but 0, 1 and 2. The child
// leads a process group of its own, so that a time-out ends whatever it
// started in that group too, not only the child itself.
struct ChildProcess {
    enum class Output { capture, discard };

    std::string program;
    std::vector<std::string> arguments;  // without argv[0], which is the program
    // Exactly these "NAME=value" entries; nothing: the daemon's own environment.
    std::optional<std::vector<std::string>> environment;
    Output standardOutput = Output::capture;
    Output standardError = Output::capture;
    // When set, a child still running after this long is killed (SIGKILL to
    // its whole process group).
    std::optional<std::chrono::milliseconds> timeout;

    struct Result {
        int startError = 0;  // errno when the child could not be started, else 0
        int status = 0;      // exit code, or the number of the signal that ended it
        bool timedOut = false;
        std::string standardOutput;
        std::string standardError;
    };

    // Reads both pipes while the child runs, so a chatty child never blocks.
    Result run() const;
};
