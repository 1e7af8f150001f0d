#pragma once

#include "HelperResponse.h"
#include "HelperSettings.h"

#include <string>

// Removes what is left of a tunnel that wg-quick no longer manages: deletes
// its interface and its files in the runtime folder.
HelperResponse teardownTunnel(const HelperSettings& settings, const std::string& name);
// The answer for a tunnel that is not there.
HelperResponse tunnelNotFound(const std::string& name);
