#include "PeerFileRights.h"

#include "Log.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The kernel's group for IDs it cannot map, the account database's "nogroup".
constexpr gid_t noGroup = 65534;

struct Account {
    gid_t gid = noGroup;
    std::vector<gid_t> groups;
};

// The account's primary group and its groups, from the account database.
// An account the database does not know gets no group but the one nobody
// has, so that only its own files and what everybody may reach are open to it.
Account accountOf(uid_t uid)
{
    Account account;
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        account.groups.push_back(account.gid);
        return account;
    }
    account.gid = entry.pw_gid;
    int count = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
        account.groups.assign(static_cast<std::size_t>(count), 0);
        int n = count;
        if (::getgrouplist(entry.pw_name, entry.pw_gid, account.groups.data(), &n) >= 0) {
            account.groups.resize(static_cast<std::size_t>(n));
            return account;
        }
        count = n > count ? n : count * 4;
    }
    account.groups.assign(1, account.gid);
    return account;
}

// The raw calls: this thread only.
bool setThreadGroups(const std::vector<gid_t>& groups)
{
    return ::syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

// setfsuid and setfsgid give back the previous value whatever happens; the
// value after the call is asked for with an ID that cannot be set.
bool setThreadFsGid(gid_t gid)
{
    ::syscall(SYS_setfsgid, gid);
    return static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) == gid;
}

bool setThreadFsUid(uid_t uid)
{
    ::syscall(SYS_setfsuid, uid);
    return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == uid;
}

std::vector<gid_t> threadGroups()
{
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && ::getgroups(n, groups.data()) != n)
        groups.clear();
    return groups;
}

}  // namespace

PeerFileRights::PeerFileRights(uid_t uid)
{
    if (uid == 0 || ::geteuid() != 0) {
        m_held = true;
        return;
    }
    const Account account = accountOf(uid);
    m_gid = ::getegid();
    m_groups = threadGroups();
    m_switched = true;
    // The file-system user last: from then on the thread has no file rights
    // beyond the account's.
    m_held = setThreadGroups(account.groups) && setThreadFsGid(account.gid) && setThreadFsUid(uid);
}

PeerFileRights::~PeerFileRights()
{
    if (!m_switched)
        return;
    // Back to root first: that gives the thread its file rights again. A
    // worker that kept an account's rights would make the next request's
    // private copy as that account, one it could change under wg-quick: the
    // daemon ends instead (its service manager starts it again).
    if (!setThreadFsUid(0) || !setThreadFsGid(m_gid) || !setThreadGroups(m_groups)) {
        Log::line("A worker could not take back the daemon's own file-system rights; ending");
        std::abort();
    }
}
