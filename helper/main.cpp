// com.pellvesk.helper: the root daemon behind /var/run/pellvesk.sock.
// Its only argument is the optional "--allow-uid=UID": the one user besides
// root that may talk to it (the installer passes the installing user).
#include "HelperSettings.h"
#include "Log.h"
#include "PrivateConfigCopy.h"
#include "SocketServer.h"

#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    Log::open(true, !Log::systemLogRunning());
    // A bare fallback tool name is resolved against the working directory.
    if (::chdir("/") != 0)
        Log::line("Cannot change to /");
    HelperSettings settings = HelperSettings::production();
    if (argc > 2) {
        Log::line("Usage: com.pellvesk.helper [--allow-uid=UID]");
        return 2;
    }
    if (argc == 2) {
        settings.allowedUid = parseAllowUidArgument(argv[1]);
        if (!settings.allowedUid) {
            Log::line("Unknown argument: " + std::string(argv[1]));
            return 2;
        }
    }
    PrivateConfigCopy::removeLeftovers(settings.tempDir);
    runServer(settings);
}
