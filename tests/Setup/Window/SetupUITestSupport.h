#pragma once

#include <atomic>
#include <memory>

#include "SetupModel.h"
#include "SocketTestServer.h"
#include "TestEnv.h"
#include "TunnelManager.h"

#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A machine for the setup model: the paths that exist, and every program the
// engine starts, held open until the test ends it.
struct FakeMachine {
    struct Call {
        QString program;
        QStringList arguments;
        Shell::LineCallback onLine;
        QPromise<Shell::Result> promise;
        void finish(int status, const QString& output);
    };

    QSet<QString> paths;
    std::vector<std::shared_ptr<Call>> calls;
    // Whether PellVesk runs as root here; otherwise apt goes through pkexec.
    bool root = true;

    // apt, bash, ip, the firewall tool and resolvconf present, the two WireGuard tools as asked.
    static FakeMachine withTools(bool wgQuick, bool wireguardGo, bool apt = true);
    static constexpr const char* firewallTool = "/usr/sbin/nft";
    static constexpr const char* resolvconfTool = "/usr/sbin/resolvconf";
    // What the helper runs for every tunnel.
    static constexpr const char* bashTool = "/usr/bin/bash";
    static constexpr const char* ipTool = "/usr/sbin/ip";
    SetupEnvironment environment();
    // Ends every program still running, so no run outlives its test.
    void finishAll(int status = 1, const QString& output = {});
    ~FakeMachine() { finishAll(); }
};

// A tunnel manager of its own below a temporary home, with the helper counted
// installed or not and an installer the test chooses.
struct ManagerFixture {
    ScopedXdgHome home;
    QTemporaryDir system;
    // Stands in for a running helper: every status is answered with no live tunnel.
    std::unique_ptr<SocketTestServer> helper;
    std::unique_ptr<TunnelManager> manager;

    // While *refuses is set, the helper answers every request "Not authorized",
    // as one installed from another account does.
    std::shared_ptr<std::atomic<bool>> refuses = std::make_shared<std::atomic<bool>>(false);

    // programLeftBehind: without a helper running, its program is in place
    // all the same, as a helper that stopped leaves it.
    explicit ManagerFixture(bool helperInstalled, TunnelManager::Installer installer = {}, bool helperRefuses = false,
                            bool programLeftBehind = false);
    ~ManagerFixture();
    // A helper starts listening on the socket (an installation's daemon).
    void startHelper();
    QString socketPath() const { return system.filePath(QStringLiteral("pellvesk.sock")); }
    QString helperPath() const { return system.filePath(QStringLiteral("com.pellvesk.helper")); }
    // A configuration file in the manager's folder (then the list is rebuilt).
    void addConfig(const QString& name, const std::optional<QString>& address = QStringLiteral("10.0.0.2/32"));
};

QList<Tunnel> tunnelsFrom(std::initializer_list<std::pair<const char*, bool>> idsAndManaged);

// Closes and drops the assistant's one window, so that the next test opens
// its own as a fresh start would: the window lives as long as the process,
// and a test binary runs many tests in one.
void dropSetupWindow();

// The light and the dark look the screenshots are taken in.
void useLightPalette();
void useDarkPalette();
