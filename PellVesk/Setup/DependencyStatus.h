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
    bool commandLineToolsInstalled = false;
    bool wgQuickInstalled = false;
    bool wireguardGoInstalled = false;
    // What wg-quick needs for a tunnel that takes the default route: nft, or
    // both iptables-restore and ip6tables-restore.
    bool firewallToolInstalled = false;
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
        // The program that names the developer tools' folder when given "-p".
        // Absent where building nothing from source is needed (Linux): then the
        // tools count as installed.
        std::optional<QString> developerToolsSelector;

        static Probes system();
    };

    // Everything a tunnel needs to come up: wg-quick, wireguard-go and the firewall tool.
    bool toolsPresent() const { return wgQuickInstalled && wireguardGoInstalled && firewallToolInstalled; }

    static bool checkCommandLineTools();
    static DependencyStatus detect();
    static bool checkCommandLineTools(const Probes& probes);
    static DependencyStatus detect(const Probes& probes);

    // Starts the program with standard error on the null device, reads its
    // output to the end and only then waits for it, so that a child writing
    // more than a pipe holds cannot stall.
    static std::optional<ProgramOutput> runProgram(const QString& program, const QStringList& arguments);

    // The folders looked in for wg-quick and wireguard-go, in order, and the
    // package manager programs looked for, in order.
    static QStringList toolFolders();
    static QStringList packageManagerCandidates();
    // The system folders looked in for nft, iptables-restore and ip6tables-restore.
    static QStringList firewallToolFolders();
};

Q_DECLARE_METATYPE(DependencyStatus)
