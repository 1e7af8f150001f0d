/*
 * Test fixture giving each menu test temporary XDG folders, a running test helper and a
 * TunnelManager built with options that point at that helper and use a fixed clock. SetUp starts
 * the helper, and the test then calls start() or startWithHelperOfAnotherAccount(), which build
 * the manager and wait for its look at the helper. TearDown destroys the manager first, then the
 * other-account server, and only then stops the helper. Small helpers write config files and find
 * tunnel rows by id.
 */
#pragma once

#include "EventLoopWait.h"
#include "SocketTestServer.h"
#include "TestEnv.h"
#include "TestHelper.h"
#include "TunnelManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

// Temporary XDG folders, the test-only helper with fake tools, and a manager
// that talks to it with a clock the test sets.
class AppFixture : public ::testing::Test {
protected:
    // The value options() hands the manager as its clock, so anything computed from the current
    // time comes out the same in every run.
    static constexpr qint64 now = 1'750'000'000;

    void SetUp() override { ASSERT_TRUE(helper.start()) << helper.error().toStdString(); }

    void TearDown() override
    {
        // The manager goes before helper.stop(), so it is gone before the socket it talks to
        // stops.
        manager.reset();
        m_otherAccountsHelper.reset();
        helper.stop();
    }

    QString configsDir() const { return xdg.dataHome() + QStringLiteral("/PellVesk/configs"); }
    QString stateFile() const { return xdg.dataHome() + QStringLiteral("/PellVesk/state.json"); }
    QString configPath(const QString& name) const { return configsDir() + QLatin1Char('/') + name + ".conf"; }

    // An empty address leaves the Address line out of the file entirely.
    void addConfig(const QString& name, const QString& address = QStringLiteral("10.8.0.2/32"))
    {
        QDir().mkpath(configsDir());
        QFile file(configPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Interface]\nPrivateKey = aGJfhE3lo00imHBctHPqsaE3PGXxURwqNBCbAnX0Bdj=\n");
        if (!address.isEmpty())
            file.write("Address = " + address.toUtf8() + "\n");
        file.write(
            "MTU = 1420\n\n[Peer]\nPublicKey = aGVsbG8gd29ybGQgcGVlciBrZXkgMDEyMzQ1Njc4OTA=\n"
            "AllowedIPs = 10.8.0.0/24\nEndpoint = 127.0.0.1:51820\n");
        file.close();
        ::chmod(QFile::encodeName(configPath(name)).constData(), 0600);
    }

    TunnelManager::Options options(bool helperInstalled = true)
    {
        TunnelManager::Options o;
        o.helperSocketPath = helper.socketPath();
        o.installedHelperPath = m_installed.path() + QStringLiteral("/com.pellvesk.helper");
        // With helperInstalled false, installedHelperPath is still set, but no file is written at
        // that path.
        if (helperInstalled) {
            QFile program(o.installedHelperPath);
            if (program.open(QIODevice::WriteOnly))
                program.write("#!/bin/sh\n");
        }
        o.helperAnswerTimeout = std::chrono::milliseconds(10000);
        o.clock = [] { return now; };
        o.loginItemProgram = QStringLiteral("/opt/pellvesk/bin/pellvesk");
        o.chooseConfigFiles = [] { return QStringList{}; };
        return o;
    }

    TunnelManager& start(bool helperInstalled = true) { return start(options(helperInstalled)); }
    // A helper installed from another account: it answers this user's every
    // request as the daemon answers a uid it was not given.
    TunnelManager& startWithHelperOfAnotherAccount()
    {
        const QString path = m_installed.path() + QStringLiteral("/other-account.sock");
        // Any non-empty request line gets the refusal; an empty line gets no answer at all.
        m_otherAccountsHelper = std::make_unique<SocketTestServer>(path.toStdString(), [](int fd) {
            if (!SocketTestServer::readLine(fd).empty())
                SocketTestServer::writeAll(fd, "{\"success\":false,\"error\":\"Not authorized\"}\n");
        });
        TunnelManager::Options o = options(true);
        o.helperSocketPath = path;
        TunnelManager& m = start(std::move(o));
        // Returns only after the manager has taken in the refusal.
        EXPECT_TRUE(waitUntil([&] { return m.helperRefusesThisUser(); }));
        return m;
    }

    // Starts the manager and waits for its look at the helper.
    TunnelManager& start(TunnelManager::Options o)
    {
        manager = std::make_unique<TunnelManager>(std::move(o));
        // If the look already finished inside the constructor, the signal has already gone out,
        // and waiting for it would run into the 8 s bound.
        if (!manager->helperChecked()) {
            EXPECT_TRUE(QSignalSpy(manager.get(), &TunnelManager::helperCheckedChanged).wait(8000));
        }
        return *manager;
    }

    const Tunnel* row(const QString& id) const
    {
        for (const Tunnel& t : manager->tunnels())
            if (t.id == id)
                return &t;
        // nullptr when no tunnel has this id.
        return nullptr;
    }

    // Brings a tunnel up through the manager, as the switch does, and waits
    // until the status poll has reported on it.
    void bringUp(const QString& id)
    {
        const Tunnel* t = row(id);
        ASSERT_TRUE(t);
        manager->toggle(*t);
        ASSERT_TRUE(waitUntil([&] {
            // The row is looked up afresh on each poll rather than reusing t from before the
            // toggle.
            const Tunnel* r = row(id);
            // Active, no longer toggling, and reported as anything other than disconnected.
            return r && r->isActive && !r->isToggling && r->connectionStatus != ConnectionStatus::disconnected;
        })) << id.toStdString();
    }

    ScopedXdgHome xdg;
    TestHelper helper;
    std::unique_ptr<TunnelManager> manager;

private:
    // Holds the fake installed program and the other-account socket, and goes away with the
    // fixture.
    QTemporaryDir m_installed;
    std::unique_ptr<SocketTestServer> m_otherAccountsHelper;
};
