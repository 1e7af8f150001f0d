#pragma once

#include "ErrorReporter/ErrorReporter.h"
#include "EventLoopWait.h"
#include "FakeHelper.h"
#include "TestEnv.h"
#include "TunnelManager.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

inline mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

inline void writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// A manager in temporary XDG folders, talking to a fake helper, with a
// clock the test sets and the error reports collected.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorReporter::setObserverForTesting([this](const ErrorReporter::Call& call) {
            std::lock_guard guard(m_reportsLock);
            m_reports.push_back(call);
        });
    }

    void TearDown() override
    {
        manager.reset();
        ErrorReporter::setObserverForTesting({});
    }

    QString configsDir() const { return xdg.dataHome() + QStringLiteral("/PellVesk/configs"); }
    QString stateFile() const { return xdg.dataHome() + QStringLiteral("/PellVesk/state.json"); }
    QString configPath(const QString& name) const { return configsDir() + QLatin1Char('/') + name + ".conf"; }

    void addConfig(const QString& name, const QByteArray& content = "[Interface]\nAddress = 10.0.0.2/32\nMTU = 1420\n")
    {
        writeFile(configPath(name), content, 0600);
    }

    TunnelManager::Options options(bool helperInstalled = true)
    {
        TunnelManager::Options o;
        o.helperSocketPath = QString::fromStdString(helper.path());
        o.installedHelperPath = m_installed.path() + QStringLiteral("/com.pellvesk.helper");
        if (helperInstalled)
            writeFile(o.installedHelperPath, "#!/bin/sh\n", 0755);
        o.helperAnswerTimeout = std::chrono::milliseconds(10000);
        o.clock = [this] { return now; };
        o.loginItemProgram = QStringLiteral("/opt/pell vesk/bin/pellvesk");
        return o;
    }

    TunnelManager& start(bool helperInstalled = true) { return start(options(helperInstalled)); }

    // Starts the manager and waits for its look at the helper, whose outcome
    // the tests read. What start-up queues after it has not run yet.
    TunnelManager& start(TunnelManager::Options o)
    {
        manager = std::make_unique<TunnelManager>(std::move(o));
        if (!manager->helperChecked()) {
            EXPECT_TRUE(QSignalSpy(manager.get(), &TunnelManager::helperCheckedChanged).wait(8000));
        }
        return *manager;
    }

    // Starts the manager and lets its start-up status answer arrive and be
    // applied, so that a test sees only the requests of what it does itself.
    TunnelManager& startSettled(bool helperInstalled = true)
    {
        TunnelManager& m = start(helperInstalled);
        if (m.helperInstalled()) {
            EXPECT_TRUE(waitUntil([&] { return helper.answered(HelperRequest::Command::status) >= 1; }));
            settle(30);
        }
        return m;
    }

    const Tunnel* row(const QString& id) const
    {
        for (const Tunnel& t : manager->tunnels()) {
            if (t.id == id)
                return &t;
        }
        return nullptr;
    }

    QStringList ids() const
    {
        QStringList list;
        for (const Tunnel& t : manager->tunnels())
            list << t.id;
        return list;
    }

    // Every assignment of startAtLogin after start-up saves the state, also
    // when the value stays the same.
    static void saveState(TunnelManager& m) { m.setStartAtLogin(m.startAtLogin()); }

    // What the manager's state file holds, read as the manager reads it.
    AppState storedState() const { return StateStore(stateFile(), QString(), {}).read(); }

    std::vector<ErrorReporter::Call> reports()
    {
        std::lock_guard guard(m_reportsLock);
        return m_reports;
    }

    ScopedXdgHome xdg;
    FakeHelper helper;
    qint64 now = 1'700'000'000;
    std::unique_ptr<TunnelManager> manager;

private:
    QTemporaryDir m_installed;
    std::mutex m_reportsLock;
    std::vector<ErrorReporter::Call> m_reports;
};
