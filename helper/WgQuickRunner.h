#pragma once

#include "HelperResponse.h"
#include "HelperSettings.h"

#include <chrono>
#include <string>
#include <sys/types.h>

// wg-quick's PATH: its own folder first, never an empty entry (an empty entry
// would put the working directory on root's search path). /usr/sbin comes
// after /sbin: where /sbin is no link to it, ip, sysctl and resolvconf are
// found there only.
std::string wgQuickSearchPath(const std::string& wgQuickDir);

// The answer's error when wg-quick ran past its bound and was ended.
std::string wgQuickTimeoutText(std::chrono::seconds bound);

// Whether what wg-quick down saved (SaveConfig) goes back to the client's file.
enum class SaveBack { allowed, never };

// Runs bash with wg-quick, action ("up" or "down") and a checked copy of the
// configuration; peerUid is the user who asked. A configuration that fails
// the checks is answered with why (see ConfigRefusal), and nothing runs. A run
// that passes settings.wgQuickTimeout is ended with every process of its group,
// and what an up made of its interface is taken down again.
HelperResponse runWgQuick(const HelperSettings& settings, const std::string& action, const std::string& configPath,
                          uid_t peerUid, SaveBack saveBack = SaveBack::allowed);
