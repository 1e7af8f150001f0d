/*
 * Runs "wg show all dump" once and sums each wanted interface's peer rows into one TunnelStatus.
 * figuresFrom parses the dump with Text::tabTable and TunnelFigures. read wraps figuresFrom around
 * a ChildProcess run, then wipes the output.
 */
#include "KernelDump.h"

#include "ChildProcess.h"
#include "Text.h"
#include "TunnelFigures.h"

#include <string.h>

namespace {

// Only rows with exactly this many fields are treated as peer rows. Every other row, the interface
// rows included, is skipped.
constexpr std::size_t peerFields = 9;

}  // namespace

std::map<std::string, TunnelStatus> KernelDump::figuresFrom(std::string_view dump,
                                                            const std::set<std::string>& interfaces)
{
    std::map<std::string, TunnelFigures> figures;
    for (const auto& row : Text::tabTable(dump)) {
        if (row.size() != peerFields)
            continue;
        const std::string interface(row[0]);
        if (!interfaces.count(interface))
            continue;
        // The entry is made on an interface's first peer row, so an interface without peers never
        // enters the result.
        TunnelFigures& f = figures[interface];
        f.takeHandshake(row[5]);
        f.addReceived(row[6]);
        f.addSent(row[7]);
    }
    std::map<std::string, TunnelStatus> result;
    for (const auto& [interface, f] : figures)
        result[interface] = f.status();
    return result;
}

std::map<std::string, TunnelStatus> KernelDump::read(const std::string& wgPath, const std::set<std::string>& interfaces,
                                                     std::chrono::milliseconds timeout)
{
    ChildProcess child;
    child.program = wgPath;
    child.arguments = {"show", "all", "dump"};
    child.standardError = ChildProcess::Output::discard;
    child.timeout = timeout;
    auto result = child.run();
    std::map<std::string, TunnelStatus> figures;
    // A run that could not start or was killed gives an empty map, and its partial output is never
    // parsed.
    if (result.startError == 0 && !result.timedOut)
        figures = figuresFrom(result.standardOutput, interfaces);
    // The interface lines hold private keys.
    ::explicit_bzero(result.standardOutput.data(), result.standardOutput.size());
    return figures;
}
