/*
 * Keeps, per tunnel name, the uid whose up made it, plus the interface index and control socket
 * node at that moment, and mirrors the map into one text file below stateDir. The constructor
 * prepares the folder and loads the file, dropping entries that no longer count. Later queries
 * drop stale entries lazily, and every change rewrites the file under m_mutex. NameLock serialises
 * work on one name through m_busyNames and a condition variable. UpSlot counts a user's live
 * tunnels plus ups in progress against a bound.
 */
#include "TunnelOwners.h"

#include "ControlSocket.h"
#include "FileIo.h"
#include "InterfaceName.h"
#include "Log.h"
#include "PlainFileNameRule.h"
#include "StatusCollector.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <net/if.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strict: the whole text must be digits within the type's range, with no sign for unsigned types
// and never a plus. "1000" parses; "+1000", "1000x" or an overflowing value give nothing.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// Splits at single spaces, dropping the empty pieces that runs of spaces leave: "wg0  1000 7"
// gives "wg0", "1000", "7". Tabs and other whitespace stay inside a field.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    while (!line.empty()) {
        const auto space = line.find(' ');
        if (space != 0)
            out.push_back(line.substr(0, space));
        if (space == std::string_view::npos)
            break;
        line.remove_prefix(space + 1);
    }
    return out;
}

}  // namespace

TunnelOwners::TunnelOwners(const HelperSettings& settings)
    : m_settings(settings)
{
    if (settings.stateDir.empty())
        return;
    openFolder();
    m_path = settings.stateDir + "/" + fileName;
    load();
}

void TunnelOwners::openFolder()
{
    const std::string& folder = m_settings.stateDir;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + folder + ": " + std::to_string(errno));
    // A link or a folder of someone else's would let them change the record.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + folder + ": " + std::to_string(errno));
    struct stat st {};
    // Owner and type are checked on the opened descriptor, so they belong to the folder actually
    // opened. Any other mode bits, setuid, setgid and sticky included, are reset to 0700.
    const bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    const bool private_ = ours && ((st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    closeQuietly(fd);
    if (!ours)
        throw std::runtime_error(folder + " is not the helper's own folder");
    if (!private_)
        throw std::runtime_error("cannot make " + folder + " private: " + std::to_string(errno));
}

void TunnelOwners::load()
{
    const auto contents = readSmallFile(m_path, 1024 * 1024);
    // When no contents came back but the entry exists, that is logged. The map stays empty, so
    // every tunnel counts as root's until a record is made.
    if (!contents) {
        if (entryExists(m_path))
            Log::line("Cannot read " + m_path + "; tunnels recorded there count as root's");
        return;
    }
    std::lock_guard lock(m_mutex);
    std::string_view rest = *contents;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // NAME UID INDEX, and the socket's inode and change time where there was one.
        const auto f = fields(line);
        // Three fields are a tunnel recorded without a control socket, five one with it. Lines of
        // another shape, or with a name wg-quick would not take, are skipped.
        if ((f.size() != 3 && f.size() != 5) || !isWgQuickInterfaceName(f[0]))
            continue;
        const auto uid = parseNumber<uid_t>(f[1]);
        const auto index = parseNumber<unsigned>(f[2]);
        const auto inode = f.size() == 5 ? parseNumber<ino_t>(f[3]) : std::optional<ino_t>(0);
        const auto changed = f.size() == 5 ? parseNumber<std::int64_t>(f[4]) : std::optional<std::int64_t>(0);
        // Unparsable numbers or a uid of all ones skip just that line, not the file.
        if (!uid || !index || !inode || !changed || *uid == static_cast<uid_t>(-1))
            continue;
        m_entries[std::string(f[0])] = {*uid, *index, {*inode, *changed}};
    }
    // What went while the daemon was not running.
    const auto before = m_entries.size();
    std::erase_if(m_entries, [this](const auto& item) { return !keeps(item.first, item.second); });
    if (m_entries.size() != before)
        save();
}

void TunnelOwners::save() const
{
    if (m_path.empty())
        return;
    std::string text;
    for (const auto& [name, entry] : m_entries) {
        text += name + " " + std::to_string(entry.uid) + " " + std::to_string(entry.index);
        if (entry.socket.inode != 0)
            text += " " + std::to_string(entry.socket.inode) + " " + std::to_string(entry.socket.changedNs);
        text += "\n";
    }
    // Written aside and renamed over the record, so that a reader (the next
    // start, after a kill) finds the old record or the new one, never half.
    const std::string temporary = m_path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // open's mode argument applies only when it creates the file, so fchmod sets 0600 on a
    // leftover .new too. errno is kept before close, so the log names the step that failed.
    bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temporary.c_str(), m_path.c_str()) == 0)
        return;
    Log::line("Cannot write " + m_path + ": " + std::to_string(ok ? errno : error)
              + "; a restart of the helper forgets whose tunnels are up");
    ::unlink(temporary.c_str());
}

bool TunnelOwners::liveNow(const std::string& name) const
{
    if (!isPlainFileName(name))
        return false;
    const std::string socket = m_settings.runtimeDir + "/" + name + ".sock";
    // A socket that isDead does not call dead is live. A dead one still counts as live while an
    // interface of that name exists; if_nametoindex gives 0 when none does.
    if (entryExists(socket) && (!ControlSocket::isDead(socket) || ::if_nametoindex(name.c_str()) != 0))
        return true;
    return isKernelWireGuardInterface(m_settings.sysClassNetDir, name);
}

bool TunnelOwners::counts(const std::string& name, const Entry& entry) const
{
    // The index ties the record to one interface. Recorded with index 7, a tunnel deleted and made
    // again under its name comes back with another index and no longer counts for the recorded
    // owner.
    return liveNow(name) && ::if_nametoindex(name.c_str()) == entry.index;
}

bool TunnelOwners::deadSocketLeft(const std::string& name, const Entry& entry) const
{
    if (entry.socket.inode == 0 || !isPlainFileName(name))
        return false;
    const std::string socket = m_settings.runtimeDir + "/" + name + ".sock";
    // Inode and change time must both match, so a socket made anew by a later up of the name is
    // not taken for the recorded one.
    return ControlSocket::idOf(socket) == entry.socket && !liveNow(name);
}

bool TunnelOwners::keeps(const std::string& name, const Entry& entry) const
{
    return counts(name, entry) || deadSocketLeft(name, entry);
}

bool TunnelOwners::dropIfStale(const std::string& name)
{
    const auto found = m_entries.find(name);
    if (found == m_entries.end() || keeps(name, found->second))
        return false;
    m_entries.erase(found);
    return true;
}

bool TunnelOwners::isLive(const std::string& name)
{
    {
        std::lock_guard lock(m_mutex);
        if (dropIfStale(name))
            save();
    }
    return liveNow(name);
}

std::optional<uid_t> TunnelOwners::ownerOf(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (dropIfStale(name))
        save();
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.uid;
}

void TunnelOwners::record(const std::string& name, uid_t uid)
{
    if (!isWgQuickInterfaceName(name))
        return;
    std::lock_guard lock(m_mutex);
    // An existing entry is replaced. The index and socket node are read now, so this must run
    // after the up has made the interface; otherwise the index stored is 0.
    m_entries[name] = {uid, ::if_nametoindex(name.c_str()),
                       ControlSocket::idOf(m_settings.runtimeDir + "/" + name + ".sock")};
    save();
}

void TunnelOwners::settle(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (dropIfStale(name))
        save();
}

void TunnelOwners::forget(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.erase(name) != 0)
        save();
}

std::map<std::string, uid_t> TunnelOwners::current(const std::vector<std::string>& live)
{
    std::lock_guard lock(m_mutex);
    const auto before = m_entries.size();
    // Recorded after the list was made, or gone meanwhile: the look of now decides.
    std::erase_if(m_entries, [&](const auto& item) {
        const bool listed = std::find(live.begin(), live.end(), item.first) != live.end();
        // Listed names with an unchanged index stay without further checks. The others, such as
        // ones recorded after the list was taken, go through keeps(), which also holds on to a
        // dead socket's owner.
        if (listed && ::if_nametoindex(item.first.c_str()) == item.second.index)
            return false;
        return !keeps(item.first, item.second);
    });
    if (m_entries.size() != before)
        save();
    std::map<std::string, uid_t> owners;
    for (const auto& [name, entry] : m_entries)
        owners[name] = entry.uid;
    return owners;
}

TunnelOwners::NameLock::NameLock(TunnelOwners& owners, std::string name)
    : m_owners(owners)
    , m_name(std::move(name))
{
    std::unique_lock lock(m_owners.m_namesMutex);
    m_owners.m_nameFreed.wait(lock, [&] { return !m_owners.m_busyNames.count(m_name); });
    m_owners.m_busyNames.insert(m_name);
}

TunnelOwners::NameLock::~NameLock()
{
    {
        std::lock_guard lock(m_owners.m_namesMutex);
        m_owners.m_busyNames.erase(m_name);
    }
    // notify_all rather than notify_one, because waiters wait for different names and a single
    // wake-up could reach one whose name is still busy. The notify follows the unlock.
    m_owners.m_nameFreed.notify_all();
}

TunnelOwners::UpSlot::UpSlot(TunnelOwners& owners, uid_t uid, int bound)
    : m_owners(owners)
    , m_uid(uid)
{
    std::lock_guard lock(m_owners.m_mutex);
    // operator[] adds a zero count for a new uid. With bound 3, two live tunnels and one running
    // up give used 3, so the slot is refused. A refused slot with no ups running erases that zero
    // entry again.
    int used = m_owners.m_upsRunning[uid];
    for (const auto& [name, entry] : m_owners.m_entries) {
        if (entry.uid == uid && m_owners.counts(name, entry))
            ++used;
    }
    m_taken = used < bound;
    if (m_taken)
        ++m_owners.m_upsRunning[uid];
    else if (m_owners.m_upsRunning[uid] == 0)
        m_owners.m_upsRunning.erase(uid);
}

TunnelOwners::UpSlot::~UpSlot()
{
    if (!m_taken)
        return;
    std::lock_guard lock(m_owners.m_mutex);
    if (--m_owners.m_upsRunning[m_uid] == 0)
        m_owners.m_upsRunning.erase(m_uid);
}
