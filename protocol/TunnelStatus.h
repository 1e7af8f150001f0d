#pragma once

#include <cstdint>

// Statistics of one live tunnel, summed over its peers.
struct TunnelStatus {
    std::int64_t lastHandshake = 0;  // Unix seconds, 0 = never
    std::int64_t rxBytes = 0;
    std::int64_t txBytes = 0;

    bool operator==(const TunnelStatus&) const = default;
};
