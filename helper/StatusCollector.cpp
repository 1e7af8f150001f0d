#include "StatusCollector.h"

#include "FileIo.h"
#include "InterfaceKinds.h"
#include "KernelDump.h"
#include "Text.h"
#include "ToolLookup.h"
#include "UapiStatus.h"
#include "Utf8.h"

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

// An interface's kind is read once, not at every poll (see InterfaceKinds).
std::vector<std::string> kernelWireGuardInterfaces(const std::string& sysClassNetDir)
{
    static InterfaceKinds kinds;
    return kinds.kernelWireGuard(sysClassNetDir);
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
    std::map<std::string, ino_t> userspace;  // interfaces with a control socket: the inode of its node
    std::set<std::string> kernel;            // kernel WireGuard interfaces

private:
    std::set<std::string> m_tunnels;
};

LiveTunnels findLiveTunnels(const HelperSettings& settings)
{
    const auto listed = listFolderEntries(settings.runtimeDir).value_or(std::vector<FolderEntry>{});
    const auto kernel = kernelWireGuardInterfaces(settings.sysClassNetDir);
    LiveTunnels tunnels;
    tunnels.kernel.insert(kernel.begin(), kernel.end());
    for (const auto& entry : listed) {
        if (Text::endsWith(entry.name, sockSuffix))
            tunnels.userspace.emplace(withoutSuffix(entry.name, sockSuffix), entry.inode);
    }
    std::set<std::string> live = tunnels.kernel;
    for (const auto& [interface, inode] : tunnels.userspace)
        live.insert(interface);

    std::set<std::string> claimed;  // interfaces that a .name file names
    for (const auto& [entry, inode] : listed) {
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
    for (const auto& [entry, inode] : listed) {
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

// Figures by interface. Like wg, a userspace tunnel's socket comes first and
// the kernel is asked when that fails; all userspace tunnels at the same time,
// all kernel tunnels in one go.
std::map<std::string, TunnelStatus> figuresOf(const LiveTunnels& tunnels, const HelperSettings& settings)
{
    // A socket node is looked at once, not at every poll (see TrustedNodes).
    static UapiStatus::TrustedNodes trustedNodes;
    std::map<std::string, ino_t> userspace;
    for (const auto& [tunnel, interface] : tunnels.pairs) {
        if (const auto node = tunnels.userspace.find(interface); node != tunnels.userspace.end())
            userspace.insert(*node);
    }
    auto figures = UapiStatus::readAll(settings.runtimeDir, userspace, trustedNodes);
    std::set<std::string> askKernel;
    for (const auto& [tunnel, interface] : tunnels.pairs) {
        if (!figures.count(interface) && tunnels.kernel.count(interface))
            askKernel.insert(interface);
    }
    // wg is looked up only when a kernel tunnel needs it, not at every poll.
    if (!askKernel.empty())
        figures.merge(KernelDump::read(findExecutable(settings.wgCandidates, settings.wgFallback), askKernel,
                                       settings.wgDumpTimeout));
    return figures;
}

}  // namespace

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
    const auto tunnels = findLiveTunnels(settings);
    const auto figures = figuresOf(tunnels, settings);

    HelperResponse response;
    response.success = true;
    response.activeTunnels = std::vector<std::string>{};
    response.tunnelStatus = std::map<std::string, TunnelStatus>{};
    for (const auto& [tunnel, interface] : tunnels.pairs) {
        response.activeTunnels->push_back(tunnel);
        const auto found = figures.find(interface);
        (*response.tunnelStatus)[tunnel] = found != figures.end() ? found->second : TunnelStatus{};
    }
    return response;
}
