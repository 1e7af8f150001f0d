#pragma once

#include "HelperClient.h"
#include "HelperInstaller.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Whether the helper is there for this user: its program in place, its socket
// accepting connections, its answer to this account; and its installation from
// here. Holds the three facts the panel and the assistant follow; what the
// tunnel list does when they change is the manager's business.
class HelperPresence : public QObject {
    Q_OBJECT

public:
    using Installer = std::function<QCoro::Task<HelperInstaller::Result>()>;

    struct Options {
        QString socketPath;
        QString installedHelperPath;
        // Runs the installation; HelperInstaller::install() when empty.
        Installer installer;
        std::chrono::milliseconds startTimeout{10000};
        std::chrono::milliseconds startPollInterval{250};
        std::chrono::milliseconds connectBound{1000};
        std::chrono::milliseconds recheckTimeout{2000};
    };

    // What an installation came to.
    struct Installation {
        enum class Outcome {
            failed,      // the installer failed
            notRunning,  // installed, but its socket accepts nothing
            refused,     // it runs and answers this account "Not authorized"
            ready,       // it runs and serves this account
        };
        Outcome outcome = Outcome::failed;
        // The banner's line; empty for ready.
        QString message;
    };

    HelperPresence(Options options, HelperClient helper, QObject* parent = nullptr);

    bool installed() const { return m_installed; }
    bool checked() const { return m_checked; }
    bool refusesThisUser() const { return m_refusesThisUser; }
    // Installed (its program is in place) but not answering: it stopped. One
    // that refuses this user runs; one not yet looked at is not known to have stopped.
    bool stopped() const { return m_checked && !m_installed && !m_refusesThisUser && programPresent(); }
    // The helper's program is in place (any kind of entry, a dangling link too).
    bool programPresent() const;

    void setInstalled(bool installed);
    // Set once, then it stays.
    void setChecked();
    void setRefusesThisUser(bool refuses);
    // A helper answered this account: it runs and serves it, whatever counted
    // before (stopped, refusing, not looked at yet).
    void takeAnswer();

    // Start-up's look, off the GUI thread: whether the socket accepts a
    // connection (a node nobody listens on does not count). Nothing when an
    // installation has decided meanwhile, or this object is gone.
    QCoro::Task<std::optional<bool>> look();
    // After a poll that could not reach the helper: when it does not come back
    // within the recheck time, it no longer counts as installed. Nothing to do
    // while it already counts so: the poll goes on, and its first answer for
    // this account is what brings the helper back (takeAnswer).
    QCoro::Task<> recheck();
    // Runs the installer, waits for the socket and asks the new helper
    // whether it serves this account. From the wait's end on, its outcome
    // decides over a start-up look that has not answered yet.
    QCoro::Task<Installation> install();

signals:
    void installedChanged();
    void checkedChanged();
    void refusesThisUserChanged();

private:
    // Whether the socket accepts a connection within the connect bound, asked
    // on the worker pool.
    QCoro::Task<bool> accepts() const;
    // Looks for a listening helper until `timeout` has passed, off the GUI thread.
    QCoro::Task<bool> waitForHelper(std::chrono::milliseconds timeout);

    Options m_options;
    HelperClient m_helper;
    bool m_installed = false;
    bool m_checked = false;
    bool m_refusesThisUser = false;
    bool m_installDecides = false;
    bool m_recheckRunning = false;
};
