#include "WgQuickRunner.h"

#include "ChildProcess.h"
#include "FileIo.h"
#include "InterfaceName.h"
#include "Log.h"
#include "PrivateConfigCopy.h"
#include "Text.h"

#include <net/if.h>
#include <optional>
#include <system_error>
#include <unistd.h>

std::string wgQuickSearchPath(const std::string& wgQuickDir)
{
    const std::string common = "/usr/local/bin:/usr/bin:/bin:/sbin:/usr/sbin";
    return wgQuickDir.empty() ? common : wgQuickDir + ":" + common;
}

std::string wgQuickTimeoutText(std::chrono::seconds bound)
{
    return "wg-quick did not finish within " + std::to_string(bound.count()) + " s";
}

namespace {

// What of a tunnel's interface was there before an up: only what the up
// itself made is taken away when it does not finish.
struct Traces {
    bool interface = false;  // a network interface of that name
    bool socket = false;     // a userspace control socket NAME.sock
};

Traces tracesOf(const HelperSettings& settings, const std::string& name)
{
    return {::if_nametoindex(name.c_str()) != 0, entryExists(settings.runtimeDir + "/" + name + ".sock")};
}

// The processes of the up are gone by now, wireguard-go among them; what they
// made stays unless it is removed.
void removeWhatTheUpMade(const HelperSettings& settings, const std::string& name, const Traces& before)
{
    const Traces now = tracesOf(settings, name);
    const bool made = now.interface && !before.interface;
    if (made) {
        ChildProcess ip;
        ip.program = settings.ipPath;
        ip.arguments = {"link", "delete", "dev", name};
        ip.standardOutput = ChildProcess::Output::discard;
        ip.standardError = ChildProcess::Output::discard;
        ip.timeout = settings.ipTimeout;
        ip.run();
    }
    if (now.socket && !before.socket)
        ::unlink((settings.runtimeDir + "/" + name + ".sock").c_str());
    Log::line("wg-quick up " + name + " did not finish in time; its processes were ended"
              + std::string(made ? ", the interface it made removed" : ""));
}

}  // namespace

HelperResponse runWgQuick(const HelperSettings& settings, const std::string& action, const std::string& configPath,
                          uid_t peerUid, SaveBack saveBack)
{
    PrivateConfigCopy config(settings.tempDir);
    if (const auto refusal = config.create(configPath, peerUid))
        return HelperResponse::failure(*refusal);

    // A bare fallback name is meant relative to the working folder. Handed to
    // bash as it is, bash would search its PATH for the script instead, and
    // could run a wg-quick that the tool check had just refused.
    const bool bare = settings.wgQuickPath.find('/') == std::string::npos;
    ChildProcess child;
    child.program = settings.bashPath;
    child.arguments = {bare ? "./" + settings.wgQuickPath : settings.wgQuickPath, action, config.path()};
    child.environment = std::vector<std::string>{"PATH=" + wgQuickSearchPath(settings.wgQuickDir)};
    child.timeout = settings.wgQuickTimeout;
    const auto interface = action == "up" ? wgQuickInterfaceName(config.path()) : std::nullopt;
    const Traces before = interface ? tracesOf(settings, *interface) : Traces{};
    const auto result = child.run();
    // With "SaveConfig = true", wg-quick down has just written to the copy.
    if (action == "down" && result.startError == 0 && saveBack == SaveBack::allowed)
        config.writeBackChanges();

    HelperResponse response;
    if (result.startError != 0) {
        response.success = false;
        response.error = std::generic_category().message(result.startError);
        response.exitCode = -1;
        return response;
    }
    if (result.timedOut) {
        if (interface)
            removeWhatTheUpMade(settings, *interface, before);
        response.success = false;
        response.error = wgQuickTimeoutText(settings.wgQuickTimeout);
        response.exitCode = -1;
        return response;
    }
    const std::string out = Text::trim(Text::decode(result.standardOutput));
    const std::string err = Text::trim(Text::decode(result.standardError));
    response.success = result.status == 0;
    if (!out.empty())
        response.output = out;
    if (!err.empty())
        response.error = err;
    response.exitCode = result.status;
    return response;
}
