#pragma once

#include "ControlSocket.h"
#include "HelperSettings.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

// Which account brought which tunnel up. Every user the daemon serves asks
// for tunnels by name, and a name is all wg-quick needs to take a tunnel down
// (and, with SaveConfig, to save its keys into the file it was given): so a
// tunnel that a user's up made is recorded for that user, and a user sees and
// switches only those. A tunnel without a record (root's, one brought up by
// hand or before there were records) is nobody's but root's.
//
// The record lives in a file of its own below settings.stateDir (a folder
// only the daemon may enter), rewritten whole at every change, so that a
// restart of the daemon keeps it; /run goes with a reboot, as the interfaces
// do. A record counts only while its interface is the one that was recorded:
// the same name live, with the same interface index, so that an interface
// made anew under that name, by hand or after a reboot, is not the user's.
// A userspace tunnel whose wireguard-go was killed leaves its control socket
// with nobody behind it: the tunnel is not live, and the node stays its
// owner's (known by its inode and change time) until the owner's teardown or a new up of the
// name removes it. An empty stateDir keeps the record in memory only.
class TunnelOwners {
public:
    // Takes or makes the folder (mode 0700, the daemon's own) and reads the
    // file. Throws std::runtime_error when the folder is not the daemon's.
    explicit TunnelOwners(const HelperSettings& settings);
    TunnelOwners(const TunnelOwners&) = delete;
    TunnelOwners& operator=(const TunnelOwners&) = delete;

    // Held while a user's up, down or teardown of one tunnel looks at its
    // owner and runs: two users' requests for one name never overlap, so the
    // look and the run see the same tunnel. Requests for other names go on
    // beside it; root's take no lock, as before there were owners.
    class NameLock {
    public:
        NameLock(TunnelOwners& owners, std::string name);
        ~NameLock();
        NameLock(const NameLock&) = delete;
        NameLock& operator=(const NameLock&) = delete;

    private:
        TunnelOwners& m_owners;
        std::string m_name;
    };

    // Held while a user's up of a tunnel that is not live runs: the user's
    // live tunnels and such ups together stay within a bound. Not taken
    // when the user is at the bound already.
    class UpSlot {
    public:
        UpSlot(TunnelOwners& owners, uid_t uid, int bound);
        ~UpSlot();
        UpSlot(const UpSlot&) = delete;
        UpSlot& operator=(const UpSlot&) = delete;
        bool taken() const { return m_taken; }

    private:
        TunnelOwners& m_owners;
        const uid_t m_uid;
        bool m_taken = false;
    };

    // Is a tunnel of this name live (a control socket that is served, or
    // with its interface still there, or a kernel WireGuard interface)? A
    // record that no longer counts is dropped on the way.
    bool isLive(const std::string& name);
    // The user the live tunnel, or the dead control socket left by one, is
    // recorded for; nothing when it has no record that counts.
    std::optional<uid_t> ownerOf(const std::string& name);
    // After an up of uid's that made the tunnel.
    void record(const std::string& name, uid_t uid);
    // After a down or teardown: the record goes unless it still counts.
    void settle(const std::string& name);
    // After root's up that made the tunnel anew.
    void forget(const std::string& name);
    // The records that count, for one status answer: those of tunnels not in
    // `live` are dropped when their interface is gone by now as well.
    std::map<std::string, uid_t> current(const std::vector<std::string>& live);

    // The file's name in the folder.
    static constexpr const char* fileName = "tunnel-owners";

private:
    struct Entry {
        uid_t uid = 0;
        unsigned index = 0;            // the interface's index when it was recorded
        ControlSocket::NodeId socket;  // its control socket's node then; inode 0: none
    };

    void openFolder();
    void load();
    void save() const;  // with m_mutex held
    bool counts(const std::string& name, const Entry& entry) const;
    // The recorded tunnel's control socket is still there, with nobody behind it.
    bool deadSocketLeft(const std::string& name, const Entry& entry) const;
    bool keeps(const std::string& name, const Entry& entry) const;
    bool liveNow(const std::string& name) const;
    // Drops an entry that no longer counts; true when one was dropped.
    bool dropIfStale(const std::string& name);

    const HelperSettings& m_settings;
    std::string m_path;  // empty: memory only
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    std::map<uid_t, int> m_upsRunning;  // guarded by m_mutex, as m_entries

    std::mutex m_namesMutex;
    std::condition_variable m_nameFreed;
    std::set<std::string> m_busyNames;
};
