#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The process-wide values of the daemon. main fills them once before the
// first connection is accepted; afterwards every thread only reads them.
struct HelperSettings {
    std::string socketPath;
    std::string bashPath;
    std::string wgQuickPath;
    std::string wgQuickDir;  // wgQuickPath without its last component; empty for a bare name

    // wg is looked up anew for every status request.
    std::vector<std::string> wgCandidates;
    std::string wgFallback;
    // How long "wg show all dump" may take: wg asks every tunnel, userspace
    // ones too, and one that hangs must not hang the answer.
    std::chrono::milliseconds wgDumpTimeout = std::chrono::seconds(2);
    // How long one wg-quick up or down may take. A hung hook or tool would
    // otherwise hold a worker, and the tunnel's half-made state, for ever.
    std::chrono::seconds wgQuickTimeout = std::chrono::seconds(60);

    std::string ipPath;
    // How long one ip call may take (a teardown's link delete).
    std::chrono::milliseconds ipTimeout = std::chrono::seconds(10);

    // What wg-quick and wireguard-go keep per tunnel (NAME.name, NAME.sock).
    std::string runtimeDir;
    // Where kernel network interfaces are listed; empty: none are looked at.
    std::string sysClassNetDir;
    // Parent of the private folders that hold the checked copy of a configuration.
    std::string tempDir;
    // The daemon's own folder for what must outlive a restart of it but not
    // a reboot: whose tunnels are up (see TunnelOwners). Empty: kept in memory.
    std::string stateDir;

    // The users besides root that may talk to the daemon: every account on
    // this machine that installed the helper.
    std::vector<uid_t> allowedUids;
    // Tunnels one such user may have up at once: far more than anyone uses,
    // and few enough that root's wireguard-go processes stay small.
    int maxTunnelsPerUser = 32;

    // The fixed places of an installed daemon.
    static HelperSettings production();
};

// The one argument the installed daemon understands, given once per allowed
// user: "--allow-uid=UID".
std::optional<uid_t> parseAllowUidArgument(const std::string& argument);
// The installed daemon's whole command line after the program name: the
// allowed users in order, or nothing when any argument is not "--allow-uid=UID".
std::optional<std::vector<uid_t>> parseAllowUidArguments(const std::vector<std::string>& arguments);
