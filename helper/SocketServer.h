#pragma once

#include "HelperSettings.h"
#include "ServerLimits.h"

// Sets up the socket at settings.socketPath and serves it for ever; ends the
// process with status 1 when the socket cannot be set up, and with status 0
// on SIGTERM after removing the socket node.
[[noreturn]] void runServer(const HelperSettings& settings, const ServerLimits& limits = {});

// The SIGTERM handler: removes the socket node and ends the process.
void handleSigterm(int signalNumber);
