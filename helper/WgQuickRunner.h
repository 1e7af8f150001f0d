#pragma once

#include "HelperResponse.h"
#include "HelperSettings.h"

#include <string>
#include <sys/types.h>

// The answer to a configuration path that fails the checks of PrivateConfigCopy.
inline constexpr const char* configNotAllowedText = "Config file not allowed";

// wg-quick's PATH: its own folder first, never an empty entry (an empty entry
// would put the working directory on root's search path).
std::string wgQuickSearchPath(const std::string& wgQuickDir);

// Runs bash with wg-quick, action ("up" or "down") and a checked copy of the
// configuration; peerUid is the user who asked.
HelperResponse runWgQuick(const HelperSettings& settings, const std::string& action, const std::string& configPath,
                          uid_t peerUid);
