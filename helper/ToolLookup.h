#pragma once

#include <string>
#include <vector>

// The first candidate that exists and may be run as root (see isTrustedTool),
// else the fallback unchanged. The fallback is used as a path relative to the
// working directory and is never searched for.
std::string findExecutable(const std::vector<std::string>& candidates, const std::string& fallback);

// A tool the daemon runs as root must belong to root (or to the daemon's own
// user) and be writable by nobody else: anyone who can change it would run
// code as root.
bool isTrustedTool(const std::string& path);

// path without its last component: "/usr/bin" for "/usr/bin/wg-quick", the
// empty text for a bare name.
std::string directoryOf(const std::string& path);
