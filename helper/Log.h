#pragma once

#include <string>

// The daemon's log: the system log, and standard error where no log daemon
// listens (or where a test wants to read the lines).
namespace Log {

void open(bool toSyslog, bool toStderr);
// Is anything listening on /dev/log?
bool systemLogRunning();
// One line, prefixed with "[PellVeskHelper] "; never used as a format string.
void line(const std::string& text);

}  // namespace Log
