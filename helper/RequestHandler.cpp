#include "RequestHandler.h"

#include "KeyMasking.h"
#include "Teardown.h"
#include "WgQuickRunner.h"

#include <sys/socket.h>
#include <unistd.h>

bool isPeerAllowed(const HelperSettings& settings, uid_t uid)
{
    if (uid == static_cast<uid_t>(-1))
        return false;
    if (uid == 0 || uid == ::geteuid())
        return true;
    for (const uid_t allowed : settings.allowedUids) {
        if (uid == allowed)
            return true;
    }
    return false;
}

Peer peerOf(const HelperSettings& settings, int fd)
{
    Peer peer;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return peer;
    peer.uid = cred.uid;
    peer.allowed = isPeerAllowed(settings, cred.uid);
    return peer;
}

namespace {

HelperResponse dispatch(const HelperSettings& settings, const HelperRequest& request, uid_t peerUid)
{
    using Command = HelperRequest::Command;
    if (request.command == Command::up || request.command == Command::down) {
        if (!request.configPath)
            return HelperResponse::failure("Missing configPath");
        return runWgQuick(settings, std::string(HelperRequest::rawValue(request.command)), *request.configPath,
                          peerUid);
    }
    if (request.command == Command::teardown) {
        if (!request.interfaceName)
            return HelperResponse::failure("Missing interfaceName");
        return teardownTunnel(settings, *request.interfaceName);
    }
    return HelperResponse::failure("Invalid request");
}

// wg-quick passes on the lines it does not understand, a misspelt key line
// with its key among them: no key leaves the daemon.
HelperResponse withKeysHidden(HelperResponse response)
{
    if (response.output)
        response.output = KeyMasking::hideKeys(*response.output);
    if (response.error)
        response.error = KeyMasking::hideKeys(*response.error);
    return response;
}

}  // namespace

Request takeRequest(std::string_view line, const Peer& peer)
{
    Request request;
    request.peerUid = peer.uid;
    // Nothing of a stranger's request is looked at, let alone run.
    if (!peer.allowed) {
        request.refusal = HelperResponse::failure(HelperResponse::notAuthorizedError);
        return request;
    }
    request.decoded = HelperRequest::decode(line);
    if (!request.decoded)
        request.refusal = HelperResponse::failure("Invalid request");
    return request;
}

std::string handleRequest(const HelperSettings& settings, const Request& request)
{
    const HelperResponse response =
        request.decoded ? withKeysHidden(dispatch(settings, *request.decoded, request.peerUid)) : request.refusal;
    return response.encode().value_or(std::string());
}
