#pragma once

// What a row shows beside its switch.
enum class ConnectionStatus {
    disconnected,    // down, or no status answer about it since the row was built
    connected,       // up, with a recent handshake
    noConnectivity,  // up, but no recent handshake known
};
