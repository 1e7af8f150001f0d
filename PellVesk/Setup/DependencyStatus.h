#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One snapshot of the tools the tunnels need. Never cached: every caller takes
// a fresh one.
struct DependencyStatus {
    // Where Apple's developer tools are asked for, whether they are there;
    // elsewhere, whether the tools the helper itself runs are (bash and ip).
    bool commandLineToolsInstalled = false;
    // bash and ip (iproute2), each in a root-owned place the helper runs it from.
    bool bashInstalled = false;
    bool ipInstalled = false;
    bool wgQuickInstalled = false;
    bool wireguardGoInstalled = false;
    // What wg-quick needs for a tunnel that takes the default route: nft, or
    // both iptables-restore and ip6tables-restore.
    bool firewallToolInstalled = false;
    // What wg-quick hands a tunnel's DNS servers to: a `resolvconf` of any
    // provider (openresolv, Debian's resolvconf, systemd-resolved's link).
    bool resolvconfInstalled = false;
    // The package manager's program (apt-get on Debian); absent when none was found.
    std::optional<QString> homebrewPath;

    // What a program printed on standard output, and how it ended.
    struct ProgramOutput {
        int exitStatus = 0;
        QByteArray output;
    };

    // How detection looks at the machine; system() is the real one, tests
    // bring their own.
    struct Probes {
        // Runs a program to its end; nothing when it cannot be started.
        std::function<std::optional<ProgramOutput>(const QString& program, const QStringList& arguments)> run;
        // Plain existence: a folder counts, a link counts when its target exists.
        std::function<bool(const QString& path)> exists;
        // A program root may run: owned by root and writable by nobody else.
        // Unset, plain existence stands in for it.
        std::function<bool(const QString& path)> rootOwnedProgram;
        // The program that names the developer tools' folder when given "-p".
        // Absent where building nothing from source is needed (Linux): then the
        // tools count as installed.
        std::optional<QString> developerToolsSelector;

        static Probes system();
    };

    // What the helper runs for every tunnel: bash and ip.
    bool baseToolsPresent() const { return bashInstalled && ipInstalled; }
    // What every tunnel needs to come up.
    bool tunnelToolsPresent() const { return baseToolsPresent() && wgQuickInstalled && wireguardGoInstalled; }
    // Everything the assistant installs: with the two tools that only some
    // tunnels need, the firewall tool (a tunnel that takes every route,
    // 0.0.0.0/0 or ::/0) and resolvconf (a tunnel with a DNS line).
    bool toolsPresent() const { return tunnelToolsPresent() && firewallToolInstalled && resolvconfInstalled; }
    // Every tunnel but those comes up: one or both of these two are all that
    // is missing, and the places that speak of them name them.
    bool onlyExtrasMissing() const { return tunnelToolsPresent() && !toolsPresent(); }
    // The Debian packages that bring those two, as far as they are missing,
    // in the order they are installed: "nftables", "openresolv".
    QStringList missingExtraPackages() const;

    static bool checkCommandLineTools();
    static DependencyStatus detect();
    static bool checkCommandLineTools(const Probes& probes);
    static DependencyStatus detect(const Probes& probes);

    // Starts the program with standard error on the null device, reads its
    // output to the end and only then waits for it, so that a child writing
    // more than a pipe holds cannot stall.
    static std::optional<ProgramOutput> runProgram(const QString& program, const QStringList& arguments);

    // The folders looked in for wg-quick and wireguard-go, in order (the
    // helper's, see ToolPlaces), and the package manager programs looked
    // for, in order.
    static QStringList toolFolders();
    static QStringList packageManagerCandidates();
    // The system folders looked in for nft, iptables-restore and
    // ip6tables-restore, and for resolvconf.
    static QStringList firewallToolFolders();
    // Where the helper looks for bash and ip, in its order (ToolPlaces).
    static QStringList bashCandidates();
    static QStringList ipCandidates();
    static bool isRootOwnedProgram(const QString& path);
};

Q_DECLARE_METATYPE(DependencyStatus)
