#pragma once

#include <optional>
#include <string>

// Network interfaces as the kernel's routing socket tells them, in the
// daemon's own network namespace (which /sys/class/net need not show).
namespace NetworkLinks {

struct Link {
    unsigned index = 0;
    std::string kind;  // "wireguard", "tun", "veth", …; empty where the kernel names none
    // A tun that is not persistent lives only while a process holds it open.
    bool tunPersistent = false;
};

// The interface of that name now; nothing when there is none (or the kernel
// cannot be asked).
std::optional<Link> find(const std::string& name);

// Deletes the interface with that index, whatever its name is by now; false
// when it is gone already or cannot be deleted.
bool remove(unsigned index);

}  // namespace NetworkLinks
