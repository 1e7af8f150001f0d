// pellvesk-helper-testd: the helper daemon's server, pointed at places a test
// chooses. Built for tests only and never installed; the installed daemon
// knows none of these options.
//
// Usage (options may come in any order; a tool option may be repeated, its
// values are the lookup candidates in that order):
//
//   pellvesk-helper-testd --socket=PATH --runtime-dir=DIR
//       [--bash=PATH]... [--wg-quick=PATH]... [--wg=PATH]... [--ip=PATH]...
//       [--sys-class-net=DIR] [--temp-dir=DIR] [--state-dir=DIR] [--allow-uid=UID]
//       [--read-timeout-ms=N] [--workers=N] [--max-connections=N]
//       [--wg-dump-timeout-ms=N] [--wg-quick-timeout-s=N]
//
//   --socket          where to listen (replaces /var/run/pellvesk.sock); a node
//                     already there is removed first; the node gets mode 0666
//   --runtime-dir     replaces /var/run/wireguard (NAME.name, NAME.sock)
//   --bash, --wg-quick, --wg, --ip
//                     tool candidates, looked up once at start (wg: at every
//                     status); a candidate must exist then, belong to root or to
//                     the user running the server and be writable by nobody
//                     else. When none qualifies, the tool is "/dev/null/NAME",
//                     which can never be started: this server never falls back
//                     to a bare name, because bash searches its PATH for a bare
//                     script name and would find the machine's real wg-quick.
//                     So create the fake tools BEFORE starting the server.
//   --sys-class-net   folder listing kernel interfaces (replaces /sys/class/net;
//                     an interface counts as WireGuard when DIR/NAME/uevent has
//                     the line DEVTYPE=wireguard). Default: none looked at.
//   --temp-dir        where the checked configuration copies go (default /tmp)
//   --state-dir       replaces /run/pellvesk, the folder of the record of whose
//                     tunnels are up (made with mode 0700 when missing); without
//                     it, the record is kept in memory only
//   --allow-uid       one more user allowed besides root and the server's own user
//   --read-timeout-ms how long a client may take to send its line (default 10000)
//   --workers         requests served at once (default 16)
//   --max-connections connections open at once (default 256); unauthorised
//                     peers still sending their line may hold 1/16 of them
//   --wg-dump-timeout-ms  how long "wg show all dump" may run (default 2000)
//   --wg-quick-timeout-s  how long one wg-quick up or down may run (default 60)
//
// Status figures: a NAME.sock in the runtime folder that is a listening socket
// is asked over it ("get=1", see helper/UapiStatus.h); a plain file there
// lists the tunnel without figures, unless NAME is also a kernel interface
// (--sys-class-net), whose figures come from one "wg show all dump" (the tool
// from --wg; print "IF\tPRIV\tPUB\tPORT\tFWMARK" and per peer
// "IF\tPUB\tPSK\tENDPOINT\tIPS\tHANDSHAKE\tRX\tTX\tKEEPALIVE").
//
// Log lines go to standard error; "[PellVeskHelper] Listening on PATH" is
// printed once the socket accepts connections. SIGTERM removes the socket
// node and ends the server with status 0. wg-quick gets PATH as its only
// environment variable; wg and ip inherit the server's environment.
//
// CMake: tests/CMakeLists.txt sets PV_HELPER_TESTD to this program's path
// (a generator expression) for every suite; add_dependencies on the target
// pellvesk-helper-testd.
#include "HelperSettings.h"
#include "Log.h"
#include "SocketServer.h"
#include "ToolLookup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Options {
    HelperSettings settings;
    ServerLimits limits;
    std::vector<std::string> bash, wgQuick, ip;
    bool ok = true;
};

bool takeValue(const std::string& arg, const std::string& name, std::string& value)
{
    const std::string prefix = "--" + name + "=";
    if (arg.compare(0, prefix.size(), prefix) != 0)
        return false;
    value = arg.substr(prefix.size());
    return true;
}

bool parseNumber(const std::string& text, long long& out)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() && out > 0;
}

void parseOne(Options& o, const std::string& arg)
{
    std::string v;
    long long n = 0;
    if (takeValue(arg, "socket", v))
        o.settings.socketPath = v;
    else if (takeValue(arg, "runtime-dir", v))
        o.settings.runtimeDir = v;
    else if (takeValue(arg, "bash", v))
        o.bash.push_back(v);
    else if (takeValue(arg, "wg-quick", v))
        o.wgQuick.push_back(v);
    else if (takeValue(arg, "wg", v))
        o.settings.wgCandidates.push_back(v);
    else if (takeValue(arg, "ip", v))
        o.ip.push_back(v);
    else if (takeValue(arg, "sys-class-net", v))
        o.settings.sysClassNetDir = v;
    else if (takeValue(arg, "temp-dir", v))
        o.settings.tempDir = v;
    else if (takeValue(arg, "state-dir", v))
        o.settings.stateDir = v;
    else if (const std::optional<uid_t> uid = parseAllowUidArgument(arg))
        o.settings.allowedUids.push_back(*uid);
    else if (takeValue(arg, "read-timeout-ms", v) && parseNumber(v, n))
        o.limits.readTimeout = std::chrono::milliseconds(n);
    else if (takeValue(arg, "wg-dump-timeout-ms", v) && parseNumber(v, n))
        o.settings.wgDumpTimeout = std::chrono::milliseconds(n);
    else if (takeValue(arg, "wg-quick-timeout-s", v) && parseNumber(v, n))
        o.settings.wgQuickTimeout = std::chrono::seconds(n);
    else if (takeValue(arg, "workers", v) && parseNumber(v, n))
        o.limits.workers = static_cast<int>(n);
    else if (takeValue(arg, "max-connections", v) && parseNumber(v, n)) {
        o.limits.maxConnections = static_cast<int>(n);
        o.limits.maxStrangerReads = std::max(1, o.limits.maxConnections / 16);
    } else {
        std::fprintf(stderr, "pellvesk-helper-testd: bad argument: %s\n", arg.c_str());
        o.ok = false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    o.settings.tempDir = "/tmp";
    o.settings.wgFallback = "/dev/null/wg";
    for (int i = 1; i < argc; ++i)
        parseOne(o, argv[i]);
    if (!o.ok || o.settings.socketPath.empty() || o.settings.runtimeDir.empty()) {
        std::fprintf(stderr, "usage: pellvesk-helper-testd --socket=PATH --runtime-dir=DIR [options]\n");
        return 2;
    }
    Log::open(false, true);
    o.settings.bashPath = findExecutable(o.bash, "/dev/null/bash");
    o.settings.wgQuickPath = findExecutable(o.wgQuick, "/dev/null/wg-quick");
    o.settings.wgQuickDir = directoryOf(o.settings.wgQuickPath);
    o.settings.ipPath = findExecutable(o.ip, "/dev/null/ip");
    runServer(o.settings, o.limits);
}
