#include "WgQuickRunner.h"

#include "ChildProcess.h"
#include "PrivateConfigCopy.h"
#include "Text.h"

#include <system_error>

std::string wgQuickSearchPath(const std::string& wgQuickDir)
{
    const std::string common = "/usr/local/bin:/usr/bin:/bin:/sbin";
    return wgQuickDir.empty() ? common : wgQuickDir + ":" + common;
}

HelperResponse runWgQuick(const HelperSettings& settings, const std::string& action, const std::string& configPath,
                          uid_t peerUid)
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
    const auto result = child.run();
    // With "SaveConfig = true", wg-quick down has just written to the copy.
    if (action == "down" && result.startError == 0)
        config.writeBackChanges();

    HelperResponse response;
    if (result.startError != 0) {
        response.success = false;
        response.error = std::generic_category().message(result.startError);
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
