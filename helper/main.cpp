// com.pellvesk.helper: the root daemon behind /var/run/pellvesk.sock.
// Its only argument is "--allow-uid=UID", once for every user besides root
// that may talk to it (the installer passes each account that installed it).
#include "HelperSettings.h"
#include "Log.h"
#include "PrivateConfigCopy.h"
#include "SocketServer.h"

#include <string>
#include <vector>
#include <unistd.h>

int main(int argc, char** argv)
{
    Log::open(true, !Log::systemLogRunning());
    // A bare fallback tool name is resolved against the working directory.
    if (::chdir("/") != 0)
        Log::line("Cannot change to /");
    HelperSettings settings = HelperSettings::production();
    const std::optional<std::vector<uid_t>> uids =
        parseAllowUidArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!uids) {
        Log::line("Usage: com.pellvesk.helper [--allow-uid=UID ...]");
        return 2;
    }
    settings.allowedUids = *uids;
    PrivateConfigCopy::removeLeftovers(settings.tempDir);
    runServer(settings);
}
