#pragma once

#include <string>
#include <vector>

// Gives a test program, and everything it starts, a machine of its own where
// the real one has fixed places (/usr/local/libexec/pellvesk,
// /etc/systemd/system, /var/run/pellvesk.sock, /run/wireguard, the helper's
// private copies in /tmp): new mount, PID and (unless told otherwise) network
// namespaces. Two runs on one machine then never see each other's helper,
// socket or files, and whatever the program leaves running ends with it: it is
// the first process of its PID namespace, and the kernel ends the rest when
// it exits.
//
// Use it from a static initialiser of the suite, before any thread starts:
//   const bool inPrivatePlaces = PrivateSystemPlaces::enter();
// and let each test skip when entered() is false (failure() says why).
class PrivateSystemPlaces {
public:
    struct Plan {
        // Empty folders of its own over these; the first also holds the
        // private layers' own files.
        std::vector<std::string> emptied{"/run", "/tmp"};
        // Writable private layers over these: the machine's files show
        // through, what the program changes stays its own.
        std::vector<std::string> layered{"/etc", "/usr/local"};
        // A network namespace with nothing but a loopback device.
        bool ownNetwork = true;
    };

    PrivateSystemPlaces() = delete;

    // As root: forks. The calling process only waits for the child and ends
    // with its status; the child returns, true when every place is its own.
    // Anyone else: returns false at once and changes nothing.
    static bool enter(const Plan& plan);
    static bool enter();  // with the Plan's defaults
    static bool entered();
    static const std::string& failure();
};
