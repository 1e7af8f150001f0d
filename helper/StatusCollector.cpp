#include "StatusCollector.h"

#include "ChildProcess.h"
#include "FileIo.h"
#include "Text.h"
#include "ToolLookup.h"
#include "Utf8.h"

#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view nameSuffix = ".name";
constexpr std::string_view sockSuffix = ".sock";

std::string withoutSuffix(const std::string& name, std::string_view suffix)
{
    return name.substr(0, name.size() - suffix.size());
}

// Counters from wg are far below this, but a sum must never overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::vector<std::string> kernelWireGuardInterfaces(const std::string& sysClassNetDir)
{
    std::vector<std::string> found;
    if (sysClassNetDir.empty())
        return found;
    for (const auto& name : listFolder(sysClassNetDir).value_or(std::vector<std::string>{})) {
        if (isKernelWireGuardInterface(sysClassNetDir, name))
            found.push_back(name);
    }
    return found;
}

// Tunnel name and interface name of every live tunnel, in the order found.
class LiveTunnels {
public:
    void add(const std::string& tunnel, const std::string& interface)
    {
        // A name that is not UTF-8 cannot go into the answer; the others still do.
        if (!isValidUtf8(tunnel) || !m_tunnels.insert(tunnel).second)
            return;
        pairs.emplace_back(tunnel, interface);
    }
    std::vector<std::pair<std::string, std::string>> pairs;

private:
    std::set<std::string> m_tunnels;
};

LiveTunnels findLiveTunnels(const HelperSettings& settings)
{
    const auto entries = listFolder(settings.runtimeDir).value_or(std::vector<std::string>{});
    const auto kernel = kernelWireGuardInterfaces(settings.sysClassNetDir);
    std::set<std::string> live(kernel.begin(), kernel.end());
    for (const auto& entry : entries) {
        if (Text::endsWith(entry, sockSuffix))
            live.insert(withoutSuffix(entry, sockSuffix));
    }

    LiveTunnels tunnels;
    std::set<std::string> claimed;  // interfaces that a .name file names
    for (const auto& entry : entries) {
        if (!Text::endsWith(entry, nameSuffix))
            continue;
        const auto contents = readSmallFile(settings.runtimeDir + "/" + entry);
        if (!contents || !isValidUtf8(*contents))
            continue;
        const std::string interface = Text::trim(*contents);
        claimed.insert(interface);
        if (live.count(interface))
            tunnels.add(withoutSuffix(entry, nameSuffix), interface);
    }
    // Linux wg-quick names the interface after the tunnel and writes no .name.
    for (const auto& entry : entries) {
        if (!Text::endsWith(entry, sockSuffix))
            continue;
        const std::string interface = withoutSuffix(entry, sockSuffix);
        if (!claimed.count(interface))
            tunnels.add(interface, interface);
    }
    for (const auto& interface : kernel) {
        if (!claimed.count(interface))
            tunnels.add(interface, interface);
    }
    return tunnels;
}

}  // namespace

std::string wgShow(const std::string& wgPath, const std::string& interface, const std::string& field)
{
    ChildProcess child;
    child.program = wgPath;
    child.arguments = {"show", interface, field};
    child.standardError = ChildProcess::Output::discard;
    const auto result = child.run();
    if (result.startError != 0)
        return std::string();
    return Text::trim(Text::decode(result.standardOutput));
}

std::int64_t latestHandshakeFrom(std::string_view output)
{
    std::int64_t latest = 0;
    for (const auto& row : Text::tabTable(output)) {
        if (row.size() < 2)
            continue;
        if (const auto value = Text::parseInt64(row[1]); value && *value > latest)
            latest = *value;
    }
    return latest;
}

TransferTotals transferFrom(std::string_view output)
{
    TransferTotals totals;
    for (const auto& row : Text::tabTable(output)) {
        if (row.size() < 3)
            continue;
        totals.rxBytes = saturatingAdd(totals.rxBytes, Text::parseInt64(row[1]).value_or(0));
        totals.txBytes = saturatingAdd(totals.txBytes, Text::parseInt64(row[2]).value_or(0));
    }
    return totals;
}

bool isKernelWireGuardInterface(const std::string& sysClassNetDir, const std::string& name)
{
    if (sysClassNetDir.empty() || !Text::isPlainFileName(name))
        return false;
    const auto uevent = readSmallFile(sysClassNetDir + "/" + name + "/uevent");
    if (!uevent)
        return false;
    for (const auto& row : Text::tabTable(*uevent)) {
        if (row.size() == 1 && row[0] == "DEVTYPE=wireguard")
            return true;
    }
    return false;
}

HelperResponse collectStatus(const HelperSettings& settings)
{
    const std::string wgPath = findExecutable(settings.wgCandidates, settings.wgFallback);
    const auto tunnels = findLiveTunnels(settings);

    HelperResponse response;
    response.success = true;
    response.activeTunnels = std::vector<std::string>{};
    response.tunnelStatus = std::map<std::string, TunnelStatus>{};
    for (const auto& [tunnel, interface] : tunnels.pairs) {
        const auto handshakes = wgShow(wgPath, interface, "latest-handshakes");
        const auto transfer = transferFrom(wgShow(wgPath, interface, "transfer"));
        response.activeTunnels->push_back(tunnel);
        (*response.tunnelStatus)[tunnel] = TunnelStatus{latestHandshakeFrom(handshakes), transfer.rxBytes,
                                                       transfer.txBytes};
    }
    return response;
}
