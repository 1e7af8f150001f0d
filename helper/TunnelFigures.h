#pragma once

#include "TunnelStatus.h"

#include <string_view>

// A tunnel's three figures, gathered peer by peer: the newest handshake and
// the sums of the byte counters. Every source reads its numbers the same way,
// so the answer does not depend on where the figures came from: an optional
// sign and decimal digits within the signed 64-bit range; a handshake that
// does not parse is passed over, a counter that does not parse counts as 0.
class TunnelFigures {
public:
    void takeHandshake(std::string_view seconds);
    void addReceived(std::string_view bytes);
    void addSent(std::string_view bytes);

    const TunnelStatus& status() const { return m_status; }

private:
    TunnelStatus m_status;
};
