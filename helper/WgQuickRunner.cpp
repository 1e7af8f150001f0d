#include "WgQuickRunner.h"

#include "ChildProcess.h"
#include "ControlSocket.h"
#include "FileIo.h"
#include "InterfaceName.h"
#include "Log.h"
#include "NetworkLinks.h"
#include "PrivateConfigCopy.h"
#include "Text.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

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

// What is there under a tunnel's name, known by identity: an interface of
// that name or a node NAME.sock made later is another one, whatever its name.
struct Traces {
    std::optional<NetworkLinks::Link> interface;
    ControlSocket::NodeId socket;
};

Traces tracesOf(const HelperSettings& settings, const std::string& name)
{
    return {NetworkLinks::find(name), ControlSocket::idOf(settings.runtimeDir + "/" + name + ".sock")};
}

// The ups running now, by name. Root's take no name lock: when an up of a
// name ran beside another one, what appeared under the name meanwhile may be
// the other's, and neither can tell.
class UpsInFlight {
public:
    class Run {
    public:
        Run(UpsInFlight& all, std::string name)
            : m_all(all)
            , m_name(std::move(name))
        {
            std::lock_guard lock(m_all.m_mutex);
            for (Run* other : m_all.m_runs) {
                if (other->m_name == m_name)
                    other->m_besideAnother = m_besideAnother = true;
            }
            m_all.m_runs.push_back(this);
        }
        ~Run()
        {
            std::lock_guard lock(m_all.m_mutex);
            std::erase(m_all.m_runs, this);
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        bool ranBesideAnother() const
        {
            std::lock_guard lock(m_all.m_mutex);
            return m_besideAnother;
        }

    private:
        UpsInFlight& m_all;
        const std::string m_name;
        bool m_besideAnother = false;  // guarded by m_all.m_mutex
    };

private:
    mutable std::mutex m_mutex;
    std::vector<Run*> m_runs;
};

UpsInFlight& upsInFlight()
{
    static UpsInFlight ups;
    return ups;
}

// What wg-quick makes and nobody else holds once the up's processes are gone:
// a kernel WireGuard interface, or a persistent tun. A tun that is not
// persistent lives only while a process holds it (wireguard-go's own goes
// with its process): one still there is held by someone else's. An interface
// of any other kind wg-quick never makes.
bool cannotBeAnothersWhenNew(const NetworkLinks::Link& link)
{
    return link.kind == "wireguard" || (link.kind == "tun" && link.tunPersistent);
}

// The processes of the up are gone by now, wireguard-go among them; what
// they made stays unless it is removed. Only what appeared during the up and
// cannot be another's goes: not what was there before it, not a socket that
// someone serves, nothing while another up of the name ran beside this one.
void removeWhatTheUpMade(const HelperSettings& settings, const std::string& name, const Traces& before,
                         const UpsInFlight::Run& run)
{
    const Traces now = tracesOf(settings, name);
    const bool alone = !run.ranBesideAnother();
    const bool newInterface = now.interface && (!before.interface || now.interface->index != before.interface->index);
    const bool made =
        alone && newInterface && cannotBeAnothersWhenNew(*now.interface) && NetworkLinks::remove(now.interface->index);
    const std::string socket = settings.runtimeDir + "/" + name + ".sock";
    // A node there before whose inode number went to a new one meanwhile is
    // taken for the old one: kept, the safe side.
    if (alone && now.socket.inode != 0 && now.socket.inode != before.socket.inode && !ControlSocket::isServed(socket)
        && ControlSocket::idOf(socket) == now.socket)
        ::unlink(socket.c_str());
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
    std::optional<UpsInFlight::Run> run;
    if (interface)
        run.emplace(upsInFlight(), *interface);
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
            removeWhatTheUpMade(settings, *interface, before, *run);
        response.success = false;
        response.error = wgQuickTimeoutText(settings.wgQuickTimeout);
        response.exitCode = -1;
        return response;
    }
    // wg-quick and ip echo values they could not read: pieces of the file's keys among them.
    const std::string out = config.hideKeyPieces(Text::trim(Text::decode(result.standardOutput)));
    const std::string err = config.hideKeyPieces(Text::trim(Text::decode(result.standardError)));
    response.success = result.status == 0;
    if (!out.empty())
        response.output = out;
    if (!err.empty())
        response.error = err;
    response.exitCode = result.status;
    return response;
}
