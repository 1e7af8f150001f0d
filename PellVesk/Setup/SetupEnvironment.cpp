/*
 * Builds the environment for the real machine: the system's probes, a runner that hands each call
 * straight to Shell::run, a root check, and a snapshot of the process environment.
 */
#include "SetupEnvironment.h"

#include <QProcessEnvironment>

#include <unistd.h>

SetupEnvironment SetupEnvironment::system()
{
    SetupEnvironment environment;
    environment.probes = DependencyStatus::Probes::system();
    environment.runShell = [](QString program, QStringList arguments,
                              std::optional<Shell::Environment> childEnvironment, Shell::LineCallback onLine) {
        return Shell::run(std::move(program), std::move(arguments), std::move(childEnvironment), std::move(onLine));
    };
    // Only an effective user id of 0 counts as root.
    environment.runsAsRoot = [] { return geteuid() == 0; };
    // Reads the system environment afresh on each call, so later changes to it are seen.
    environment.processEnvironment = [] {
        Shell::Environment result;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        const QStringList keys = system.keys();
        for (const QString& key : keys)
            result.insert(key, system.value(key));
        return result;
    };
    return environment;
}
