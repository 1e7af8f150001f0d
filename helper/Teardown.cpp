/*
 * Removes a tunnel by name. The name must be a plain file name. Its interface comes from NAME.name
 * in the runtime folder, or is NAME itself when a socket or kernel WireGuard interface of that
 * name exists. Then `ip link delete` runs and the tunnel's files are unlinked. Both refusals give
 * the same not-found answer, which other files use too.
 */
#include "Teardown.h"

#include "ChildProcess.h"
#include "FileIo.h"
#include "Log.h"
#include "PlainFileNameRule.h"
#include "StatusCollector.h"
#include "Text.h"
#include "Utf8.h"

#include <optional>
#include <unistd.h>

HelperResponse tunnelNotFound(const std::string& name)
{
    return HelperResponse::failure("Tunnel '" + name + "' nicht gefunden");
}

namespace {

// The tunnel's interface: what NAME.name says; else NAME itself when a
// userspace socket or a kernel WireGuard interface of that name exists.
std::optional<std::string> interfaceOf(const HelperSettings& settings, const std::string& name)
{
    // A .name file that is not valid UTF-8 is passed over as if absent; "wg0\n" gives "wg0".
    const auto contents = readSmallFile(settings.runtimeDir + "/" + name + ".name");
    if (contents && isValidUtf8(*contents))
        return Text::trim(*contents);
    if (entryExists(settings.runtimeDir + "/" + name + ".sock")
        || isKernelWireGuardInterface(settings.sysClassNetDir, name))
        return name;
    return std::nullopt;
}

void deleteInterface(const HelperSettings& settings, const std::string& interface)
{
    ChildProcess child;
    child.program = settings.ipPath;
    child.arguments = {"link", "delete", "dev", interface};
    child.standardOutput = ChildProcess::Output::discard;
    child.standardError = ChildProcess::Output::discard;
    child.timeout = settings.ipTimeout;
    child.run();  // neither a failed start, a time-out nor the exit status stops the teardown
}

}  // namespace

HelperResponse teardownTunnel(const HelperSettings& settings, const std::string& name)
{
    if (!isPlainFileName(name))
        return tunnelNotFound(name);
    const auto interface = interfaceOf(settings, name);
    if (!interface)
        return tunnelNotFound(name);

    // The interface goes first, and the unlinks follow whether or not ip succeeded; a file already
    // gone does not change the success answer.
    deleteInterface(settings, *interface);
    ::unlink((settings.runtimeDir + "/" + name + ".name").c_str());
    ::unlink((settings.runtimeDir + "/" + *interface + ".sock").c_str());
    Log::line("Torn down tunnel " + name + " (interface " + *interface + ")");

    HelperResponse response;
    response.success = true;
    response.output = "Tunnel " + name + " entfernt";
    response.exitCode = 0;
    return response;
}
