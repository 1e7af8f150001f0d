#pragma once

#include <sys/types.h>
#include <vector>

// While one of these lives, the calling thread reaches files as the account
// `uid` does: its file-system user and group and its groups, so that the
// kernel's own permission checks decide what a path may lead to (a folder of
// root's or of another account that the account may not enter, a device only
// root may open), not the daemon's root rights. Linux keeps these per thread,
// and the raw system calls change only the calling one; the C library's
// setgroups() would change every thread of the daemon at once.
//
// Root itself, and any account while the daemon does not run as root (it then
// has an ordinary account's rights anyway), is left as it is.
class PeerFileRights {
public:
    explicit PeerFileRights(uid_t uid);
    ~PeerFileRights();
    PeerFileRights(const PeerFileRights&) = delete;
    PeerFileRights& operator=(const PeerFileRights&) = delete;

    // False when the account's rights could not be taken on: then nothing
    // may be opened for it.
    bool held() const { return m_held; }

private:
    bool m_switched = false;
    bool m_held = false;
    gid_t m_gid = 0;
    std::vector<gid_t> m_groups;
};
