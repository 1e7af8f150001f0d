#pragma once

#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

// Which network interfaces are kernel WireGuard ones, learnt once per
// interface rather than at every status poll. An interface's entry in
// /sys/class/net keeps its inode number for as long as the interface lives
// (a rename keeps it and changes the name), and every new interface gets a
// new one, whatever name or index it takes over. So an interface's uevent is
// read when its name and inode are first seen together, and what it said
// holds until one of the two changes; names no longer listed are forgotten.
class InterfaceKinds {
public:
    // The kernel WireGuard interfaces in the folder now, in the listing's order.
    std::vector<std::string> kernelWireGuard(const std::string& sysClassNetDir);

private:
    struct Known {
        ino_t inode = 0;
        bool wireGuard = false;
    };

    std::mutex m_lock;
    std::string m_folder;
    std::map<std::string, Known> m_known;
};
