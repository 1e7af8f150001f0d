/*
 * Keeps, per interface name, the inode and the WireGuard verdict from the last call.
 * isKernelWireGuardInterface is only asked again for a name whose inode changed, or for a name not
 * seen before.
 */
#include "InterfaceKinds.h"

#include "FileIo.h"
#include "StatusCollector.h"

std::vector<std::string> InterfaceKinds::kernelWireGuard(const std::string& sysClassNetDir)
{
    std::vector<std::string> found;
    if (sysClassNetDir.empty())
        return found;
    // A folder that cannot be listed counts as empty, which also empties the cache at the swap
    // below.
    const auto entries = listFolderEntries(sysClassNetDir).value_or(std::vector<FolderEntry>{});
    std::lock_guard guard(m_lock);
    // Verdicts learnt in another folder would not describe these entries, so the cache starts
    // over.
    if (sysClassNetDir != m_folder) {
        m_folder = sysClassNetDir;
        m_known.clear();
    }
    std::map<std::string, Known> now;
    for (const auto& entry : entries) {
        const auto known = m_known.find(entry.name);
        Known kind;
        if (entry.inode != 0 && known != m_known.end() && known->second.inode == entry.inode)
            kind = known->second;
        else
            kind = {entry.inode, isKernelWireGuardInterface(sysClassNetDir, entry.name)};
        if (kind.wireGuard)
            found.push_back(entry.name);
        // Without an inode there is nothing to know the interface again by.
        if (entry.inode != 0)
            now.emplace(entry.name, kind);
    }
    // Only names listed this time are carried into the next call.
    m_known.swap(now);
    return found;
}
