#include "RequestHandler.h"

#include "InterfaceName.h"
#include "KeyMasking.h"
#include "PlainFileNameRule.h"
#include "Teardown.h"
#include "WgQuickRunner.h"

#include <optional>
#include <sys/socket.h>
#include <unistd.h>

bool isPrivilegedPeer(uid_t uid)
{
    return uid != static_cast<uid_t>(-1) && (uid == 0 || uid == ::geteuid());
}

bool isPeerAllowed(const HelperSettings& settings, uid_t uid)
{
    if (uid == static_cast<uid_t>(-1))
        return false;
    if (isPrivilegedPeer(uid))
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

HelperResponse otherOwner()
{
    return HelperResponse::failure(HelperResponse::otherOwnerError);
}

// Only an up that succeeded made its interface (wg-quick ends with "already
// exists" otherwise): a user's such up records the tunnel for the user, root's
// leaves it to nobody. A user's up of a name that is live and not the user's
// is refused before wg-quick runs.
HelperResponse up(const HelperSettings& settings, TunnelOwners& owners, const std::string& configPath, uid_t peerUid)
{
    const auto name = wgQuickInterfaceName(configPath);
    if (!name)  // wg-quick refuses the file and makes nothing
        return runWgQuick(settings, "up", configPath, peerUid);
    if (isPrivilegedPeer(peerUid)) {
        HelperResponse response = runWgQuick(settings, "up", configPath, peerUid);
        if (response.success)
            owners.forget(*name);
        return response;
    }
    const TunnelOwners::NameLock lock(owners, *name);
    const bool live = owners.isLive(*name);
    if (live && owners.ownerOf(*name) != peerUid)
        return otherOwner();
    // A live tunnel of the user's own is no new one: wg-quick says so.
    std::optional<TunnelOwners::UpSlot> slot;
    if (!live && !slot.emplace(owners, peerUid, settings.maxTunnelsPerUser).taken())
        return HelperResponse::failure(HelperResponse::tooManyTunnelsError);
    HelperResponse response = runWgQuick(settings, "up", configPath, peerUid);
    if (response.success && owners.isLive(*name))
        owners.record(*name, peerUid);
    return response;
}

// wg-quick down takes down whatever interface has the file's name, and with
// SaveConfig saves its keys into that file: a user's down reaches only the
// user's own tunnel, and only then is anything saved back.
HelperResponse down(const HelperSettings& settings, TunnelOwners& owners, const std::string& configPath, uid_t peerUid)
{
    const auto name = wgQuickInterfaceName(configPath);
    if (!name)
        return runWgQuick(settings, "down", configPath, peerUid);
    std::optional<TunnelOwners::NameLock> lock;
    SaveBack saveBack = SaveBack::allowed;
    if (!isPrivilegedPeer(peerUid)) {
        lock.emplace(owners, *name);
        const bool live = owners.isLive(*name);
        if (live && owners.ownerOf(*name) != peerUid)
            return otherOwner();
        // Not live: wg-quick only says so, and has nothing of the user's to save.
        if (!live)
            saveBack = SaveBack::never;
    }
    HelperResponse response = runWgQuick(settings, "down", configPath, peerUid, saveBack);
    owners.settle(*name);
    return response;
}

HelperResponse teardown(const HelperSettings& settings, TunnelOwners& owners, const std::string& name, uid_t peerUid)
{
    if (!isPlainFileName(name))
        return teardownTunnel(settings, name);  // touches nothing for such a name
    std::optional<TunnelOwners::NameLock> lock;
    if (!isPrivilegedPeer(peerUid)) {
        lock.emplace(owners, name);
        if (owners.ownerOf(name) != peerUid) {
            // What is left of a tunnel that is not live is not looked at for a user either.
            if (owners.isLive(name))
                return otherOwner();
            return tunnelNotFound(name);
        }
    }
    HelperResponse response = teardownTunnel(settings, name);
    owners.settle(name);
    return response;
}

HelperResponse dispatch(const HelperSettings& settings, TunnelOwners& owners, const HelperRequest& request,
                        uid_t peerUid)
{
    using Command = HelperRequest::Command;
    if (request.command == Command::up || request.command == Command::down) {
        if (!request.configPath)
            return HelperResponse::failure("Missing configPath");
        if (request.command == Command::up)
            return up(settings, owners, *request.configPath, peerUid);
        return down(settings, owners, *request.configPath, peerUid);
    }
    if (request.command == Command::teardown) {
        if (!request.interfaceName)
            return HelperResponse::failure("Missing interfaceName");
        return teardown(settings, owners, *request.interfaceName, peerUid);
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

std::string handleRequest(const HelperSettings& settings, TunnelOwners& owners, const Request& request)
{
    const HelperResponse response = request.decoded
                                        ? withKeysHidden(dispatch(settings, owners, *request.decoded, request.peerUid))
                                        : request.refusal;
    return response.encode().value_or(std::string());
}

HelperResponse statusFor(const HelperResponse& whole, const std::map<std::string, uid_t>& owners, uid_t peerUid)
{
    if (isPrivilegedPeer(peerUid) || !whole.activeTunnels)
        return whole;
    HelperResponse own = whole;
    own.activeTunnels->clear();
    if (own.tunnelStatus)
        own.tunnelStatus->clear();
    for (const std::string& name : *whole.activeTunnels) {
        const auto owner = owners.find(name);
        if (owner == owners.end() || owner->second != peerUid)
            continue;
        own.activeTunnels->push_back(name);
        if (whole.tunnelStatus) {
            if (const auto figures = whole.tunnelStatus->find(name); figures != whole.tunnelStatus->end())
                (*own.tunnelStatus)[name] = figures->second;
        }
    }
    return own;
}
