#pragma once

#include "ConfigEdits.h"
#include "HelperClient.h"
#include "HelperInstaller.h"
#include "HelperPresence.h"
#include "StateStore.h"
#include "StatusMerge.h"
#include "Tunnel.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The one object of the tunnel layer: the rows the menu shows, whether the
// helper is installed, the configuration folder, the stored state and every
// user action on tunnels. Lives on the GUI thread; views observe its
// properties and call its operations. The helper's presence and install
// (HelperPresence), the status merge (StatusMerge) and the state file and
// login item (StateStore) are objects of their own behind it.
class TunnelManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Tunnel> tunnels READ tunnels NOTIFY tunnelsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool helperInstalled READ helperInstalled NOTIFY helperInstalledChanged)
    Q_PROPERTY(bool helperChecked READ helperChecked NOTIFY helperCheckedChanged)
    Q_PROPERTY(bool helperRefusesThisUser READ helperRefusesThisUser NOTIFY helperRefusesThisUserChanged)
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)

public:
    // Lets the user pick configuration files; answers the chosen paths, empty
    // when the dialog was cancelled.
    using ConfigFileChooser = std::function<QStringList()>;
    using Installer = HelperPresence::Installer;

    // Where the manager finds the outside world. The defaults are the
    // production values; tests point them elsewhere.
    struct Options {
        QString helperSocketPath = QString::fromLatin1(Framing::socketPath);
        QString installedHelperPath = QString::fromLatin1(HelperInstaller::installedHelperPath);
        // Bound for one helper exchange; zero keeps the client's own bounds.
        std::chrono::milliseconds helperAnswerTimeout{0};
        // Runs the installation; HelperInstaller::install() when empty.
        Installer installer;
        // The import dialog, which the application passes; none chooses nothing.
        ConfigFileChooser chooseConfigFiles;
        // Current time as whole Unix seconds; the system clock when empty.
        std::function<qint64()> clock;
        // The program the login item starts; the installed pellvesk when empty.
        QString loginItemProgram;
        // After an installation, how long and how often to look for the socket.
        std::chrono::milliseconds helperStartTimeout{10000};
        std::chrono::milliseconds helperStartPollInterval{250};
        // How long the helper may take to accept a connection before it counts
        // as not running, and, after a poll that could not reach it, how long
        // it has to come back (a service manager restarting it) before the
        // panel shows the helper screen.
        std::chrono::milliseconds helperConnectBound{1000};
        std::chrono::milliseconds helperRecheckTimeout{2000};
    };

    static constexpr int refreshIntervalMs = 5000;

    // The one manager of the application, created (start-up included) on
    // first use with the production options.
    static TunnelManager* shared();

    // Runs the start-up sequence. Only shared() and tests create managers.
    explicit TunnelManager(Options options, QObject* parent = nullptr);
    ~TunnelManager() override;

    // Published state.
    const QList<Tunnel>& tunnels() const { return m_tunnels; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    void clearErrorMessage() { setErrorMessage(std::nullopt); }
    bool helperInstalled() const { return m_presence->installed(); }
    // Whether start-up has found out if the helper runs. Until then
    // helperInstalled is false without meaning "not installed": the look at
    // its socket may take up to helperConnectBound, and it runs on the worker
    // pool so that the panel can paint meanwhile. Set once, then it stays.
    bool helperChecked() const { return m_presence->checked(); }
    // The helper runs but answers this user "Not authorized": it was installed
    // from another account. For this user it then counts as not installed,
    // and installing it from here adds this account to the allowed ones.
    bool helperRefusesThisUser() const { return m_presence->refusesThisUser(); }
    // The helper was installed (its program is in place) but does not answer:
    // it stopped, and installing it again starts it. A helper that answers
    // this user "Not authorized" runs, so it is not one that stopped; nor is
    // one that start-up has not looked at yet.
    bool helperStopped() const { return m_presence->stopped(); }
    bool startAtLogin() const { return m_startAtLogin; }
    // Every assignment after start-up registers or unregisters the login item
    // again and saves the state, also when the value does not change.
    void setStartAtLogin(bool on);

    // Installs the helper with an administrator prompt and takes the manager
    // into operation once its socket has appeared.
    QCoro::Task<> installHelper();
    // Rebuilds the list from the configuration folder and asks for the status.
    void refresh();
    // Lets the user choose configuration files and copies them into the folder.
    void importConfig();
    // Writes a new configuration; nothing on success, else a German text.
    std::optional<QString> createConfig(const QString& name, const QString& content);

    // Down requests, one after another, for every active managed row.
    QCoro::Task<> deactivateAll();
    // Deletes a tunnel; an active one is brought down first.
    void remove(const Tunnel& tunnel);
    // Flips the tunnel the menu showed: up when the passed copy is inactive.
    QCoro::Task<> toggle(Tunnel tunnel);
    // Removes a left-over interface that has no configuration file.
    void teardown(const Tunnel& tunnel);
    // Moves the configuration file to the trash (deletes it where no trash
    // takes it), removes the rows and saves the state.
    void deleteTunnel(const Tunnel& tunnel);

    // Replaces the import dialog (tests, and callers with a dialog of their own).
    void setConfigFileChooser(ConfigFileChooser chooser);

signals:
    void tunnelsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void helperInstalledChanged();
    void helperCheckedChanged();
    void helperRefusesThisUserChanged();
    void startAtLoginChanged();

private:
    // Tests drive the poll and the restore directly and look at the folders.
    friend class TunnelManagerTestAccess;

    // Brings up again the stored active tunnels that are not up.
    QCoro::Task<> restoreActiveTunnels();
    // One up request (after the MTU line is ensured). True when the tunnel
    // counts as up afterwards, "already exists" included.
    QCoro::Task<bool> activate(Tunnel tunnel);
    // One down request. True when the helper answered with success.
    QCoro::Task<bool> deactivate(Tunnel tunnel);
    // Starts (or restarts) the one 5 s status poll.
    void startRefreshTimer();
    // Asks the helper for the live tunnels and rewrites the rows from the answer.
    QCoro::Task<> refreshStatus(std::optional<QSet<QString>> knownNames = std::nullopt);

    QString configsDir() const { return m_configsDir; }
    QString stateFile() const { return m_stateStore.stateFile(); }
    // The poll's timer; nothing while no poll runs.
    const QTimer* refreshTimer() const { return m_refreshTimer.get(); }

    void setTunnels(QList<Tunnel> tunnels);
    void setIsLoading(bool loading);
    // The helper answered "Not authorized": no poll, and the panel and the
    // assistant lead to the installation for this account.
    void takeHelperRefusal();
    // Applies `change` to the first row with that id; false when there is none.
    bool updateRow(const QString& id, const std::function<void(Tunnel&)>& change);
    QList<Tunnel> buildRows(const QList<Tunnel>* previous, QSet<QString>* names) const;
    qint64 now() const;
    QCoro::Task<> runTeardown(Tunnel tunnel);
    // remove() of an active row: the down request, then the delete, unless the
    // manager is gone by then.
    static QCoro::Task<> downThenDelete(QPointer<TunnelManager> manager, Tunnel tunnel);
    QStringList chooseConfigFiles() const;
    // Builds the list from the configuration folder (start-up only).
    void loadTunnels();
    // (name, path) of every ".conf" file of the folder, in listing order.
    QList<std::pair<QString, QString>> configFiles() const;
    // Start-up's installed check (HelperPresence::look), then the rest of the
    // start-up sequence when the helper listens.
    QCoro::Task<> checkHelper();
    // The first status right after start-up, then the restore of the last run's tunnels.
    QCoro::Task<> startUp();
    AppState readState() { return m_stateStore.read(); }
    // The rows that are up, or that the user is switching on, and the login setting.
    void saveState();
    // Registers or unregisters the login item after startAtLogin, then saves the state.
    void updateLoginItem();

    Options m_options;
    HelperClient m_helper;
    QString m_configsDir;
    StateStore m_stateStore;
    // A child: its signals are the manager's helper… signals.
    HelperPresence* m_presence = nullptr;

    QList<Tunnel> m_tunnels;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_startAtLogin = false;
    bool m_initialized = false;
    std::unique_ptr<QTimer> m_refreshTimer;

    // Status answers may arrive out of order: each request gets a number, and
    // an answer older than what the rows already show is not applied.
    quint64 m_statusRequests = 0;
    quint64 m_appliedStatus = 0;
    // Per row, the status request count at its last switch write-back; answers
    // requested before that do not touch the row.
    QHash<QString, quint64> m_writtenBackAt;
    // Per row being switched, what the user asked for (true: on). The stored
    // state carries it from before the request goes out, so that a program
    // killed meanwhile keeps the user's choice.
    QHash<QString, bool> m_requested;
};
