#pragma once

#include "HelperResponse.h"
#include "HelperSettings.h"

#include <string>
#include <sys/types.h>

// wg-quick's PATH: its own folder first, never an empty entry (an empty entry
// would put the working directory on root's search path).
std::string wgQuickSearchPath(const std::string& wgQuickDir);

// Runs bash with wg-quick, action ("up" or "down") and a checked copy of the
// configuration; peerUid is the user who asked. A configuration that fails
// the checks is answered with why (see ConfigRefusal), and nothing runs.
HelperResponse runWgQuick(const HelperSettings& settings, const std::string& action, const std::string& configPath,
                          uid_t peerUid);
