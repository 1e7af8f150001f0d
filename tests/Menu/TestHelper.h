#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The helper daemon's test-only server on a temporary socket, with fake
// wg-quick, wg and ip tools that keep their "interfaces" as NAME.sock files in
// the server's runtime folder and as kernel-like entries in a folder standing
// in for /sys/class/net, so that their figures come from the fake
// "wg show all dump". The tools are steered through files in a control folder:
//   hold-up-NAME, hold-down-NAME   wg-quick waits while the file exists
//   fail-up-NAME, fail-down-NAME   wg-quick prints the file to stderr, exits 1
//   hold-status                    wg show waits while the file exists
//   NAME.statistics                "HANDSHAKE RX TX" of the tunnel's one peer
// Every wg-quick run appends "start ACTION NAME" and "end ACTION NAME" to the
// file "log" in the control folder.
class TestHelper {
public:
    TestHelper();
    ~TestHelper();
    TestHelper(const TestHelper&) = delete;
    TestHelper& operator=(const TestHelper&) = delete;

    // Starts the server; false (with the reason in error()) when it did not
    // come up within a few seconds.
    bool start();
    void stop();
    // Ends the server with SIGKILL, as a helper that dies: its socket node stays.
    void kill();
    QString error() const { return m_error; }

    QString socketPath() const;
    QString runtimeDir() const;
    QString controlDir() const;
    QString netDir() const;

    // Steering.
    void hold(const QString& action, const QString& name);
    void release(const QString& action, const QString& name);
    void fail(const QString& action, const QString& name, const QByteArray& message);
    void holdStatus();
    void releaseStatus();
    void setStatistics(const QString& name, qint64 handshake, qint64 rx, qint64 tx);
    // A tunnel that is up without a configuration file of ours.
    void addLiveTunnel(const QString& name);
    bool isLive(const QString& name) const;

    // The lines of the wg-quick log.
    QStringList log() const;
    int count(const QString& line) const;

private:
    void writeTool(const QString& name, const QByteArray& script);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_error;
};
