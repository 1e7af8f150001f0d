#pragma once

#include "DependencyStatus.h"
#include "Shell.h"

#include <QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>

// What the installation engine needs of the machine. system() gives the real
// machine; tests hand the engine their own runner, file checks and clock values.
struct SetupEnvironment {
    using ShellRunner = std::function<QCoro::Task<Shell::Result>(QString program, QStringList arguments,
                                                                 std::optional<Shell::Environment> environment,
                                                                 Shell::LineCallback onLine)>;

    DependencyStatus::Probes probes;
    ShellRunner runShell;
    // Whether PellVesk itself runs as root; otherwise package installs go through pkexec.
    std::function<bool()> runsAsRoot;
    // The application's own environment, the base of the package manager's.
    std::function<Shell::Environment()> processEnvironment;

    std::chrono::milliseconds commandLineToolsPollInterval{std::chrono::seconds(3)};
    std::chrono::milliseconds commandLineToolsTimeout{std::chrono::seconds(3600)};

    // Base URL of GitHub's REST interface, asked for Homebrew's latest release.
    QUrl releaseServer{QStringLiteral("https://api.github.com")};
    // Where the downloaded package goes; empty means the user's temporary folder.
    QString temporaryDirectory;

    static SetupEnvironment system();
};
