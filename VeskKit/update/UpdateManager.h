#pragma once

#include "Bundle.h"
#include "HttpClient.h"
#include "KitConfiguration.h"
#include "UpdateManifest.h"
#include "UpdateState.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The updater: asks the web service for a newer release 8 s after it is made
// and then 12 hours after the end of each check (while automatic checks are
// on) and on request, publishes what it found, downloads, verifies and
// installs a release by swapping the install folder, and asks for the update
// window, which the window side opens (openUpdateWindowOnRequest). Lives on
// the GUI thread; every member is called there unless it says otherwise.
//
//     UpdateManager* updates = UpdateManager::shared(configuration);
//     connect(updates, &UpdateManager::availableChanged, badge, &Badge::refresh);
//     openUpdateWindowOnRequest(*updates);
//     updates->requestWindow();
class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(UpdateState state READ state NOTIFY stateChanged)
    Q_PROPERTY(std::optional<UpdateManifest> available READ available NOTIFY availableChanged)
    Q_PROPERTY(QDateTime lastCheck READ lastCheck NOTIFY lastCheckChanged)
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)
public:
    using State = UpdateState;

    // The web service's reply to the update query.
    struct Answer {
        bool available = false;
        std::optional<QString> manifest;
        // UpdateJson::DecodingError when the bytes are not such an answer.
        static Answer decode(const QByteArray& json);
    };

    // Reads version and build from `bundle`, the automatic-check setting from
    // the standard defaults, and starts the automatic checks. The identifier
    // the query compares and the folder an installation replaces are always
    // the running install's.
    UpdateManager(const KitConfiguration& configuration, const Bundle& bundle, QObject* parent = nullptr);
    ~UpdateManager() override;

    // The one updater of the run, made at the first call from a copy of
    // `configuration` and the running install; later calls return it and
    // ignore their argument.
    static UpdateManager* shared(const KitConfiguration& configuration);
    // The one made by the call above; null before it.
    static UpdateManager* shared();

    const KitConfiguration& configuration() const { return m_configuration; }
    const State& state() const { return m_state; }
    // The newer verified release the last successful check found.
    const std::optional<UpdateManifest>& available() const { return m_available; }
    // Why the swap of the last run's installation failed (swapFailedText),
    // found when the manager was made; empty when none failed, and again once
    // the next installation starts. Its changes come with stateChanged.
    const QString& swapFailure() const { return m_swapFailure; }
    // When the last successful check ended; invalid before the first.
    QDateTime lastCheck() const { return m_lastCheck; }
    bool automaticChecks() const { return m_automaticChecks; }
    // Stores the setting, also when it is unchanged.
    void setAutomaticChecks(bool on);
    // Asked before an installation starts; false stops it. Nothing in the
    // program sets it.
    std::function<bool()> shouldInstall;

    const QString& currentVersion() const { return m_currentVersion; }
    const QString& currentBuild() const { return m_currentBuild; }
    // "1.2 (10)", or the version alone when the build is empty.
    QString currentLabel() const;

    // The update query: a verified manifest for this product, platform,
    // application and system, or none when the service knows no release.
    // Throws UpdateError, the transport's error or the answer's decoding
    // error. Does not decide whether the release is newer.
    QCoro::Task<std::optional<UpdateManifest>> fetchManifest();
    // A check; never fails. The outcome is in state, available and lastCheck.
    QCoro::Task<> check(bool userInitiated);
    // The release's newer-than rule against the running version and build.
    bool isNewer(const UpdateManifest& manifest) const;

    // Downloads, verifies and installs `available`, then quits; every outcome
    // is published through state. Never throws.
    QCoro::Task<> install();
    // Cancels a running package download; the installation then fails.
    void cancelDownload();
    // Downloads url into the file destination (which must not exist yet).
    // Throws UpdateError (an HTTP status, a package beyond maxSize bytes) or
    // the transport's and the file's errors.
    QCoro::Task<> download(const QUrl& url, const QString& destination, qint64 maxSize);
    // Checks the package against the manifest, unpacks it into `into` and
    // checks the install folder inside; its path. Throws UpdateError and file
    // errors. Blocks: call it off the GUI thread. Reads only the manager's
    // constant fields.
    QString unpackAndVerify(const QString& package, const UpdateManifest& manifest, const QString& into) const;
    // Writes the swap script into `work` and starts it; it waits for this
    // process to end, replaces `old` with a copy of `newFolder`, starts the
    // program again and removes `work`. Throws when the script cannot be
    // written or started.
    void launchSwapScript(const QString& old, const QString& newFolder, const QString& work);

    // Asks for the window (windowRequested) and, unless a download or an
    // installation runs, starts a check the user asked for.
    void requestWindow();

    // The numeric runs of a version text, each as a 64-bit number (0 where
    // one does not convert).
    static QList<qint64> versionComponents(const QString& version);
    // -1, 0 or 1: a against b, component by component, missing ones as 0.
    static int compareVersions(const QString& a, const QString& b);
    // Whether the running system's version is at least `minimum`.
    static bool systemIsAtLeast(const QString& minimum);
    // The running system's version as major.minor.patch: the kernel release's
    // leading numbers, which every distribution shares.
    static QString systemVersion();

    // The updater's texts, in the kit's language at each call.
    static QString couldNotCheckText(const QString& message);
    static QString updateFailedText(const QString& message);
    static QString availableText(const QString& app, const QString& version);
    static QString upToDateText(const QString& app);
    static QString installedText(const QString& label);
    static QString lastCheckedText(const QDateTime& date);
    static QString serverAnswerText(const QString& detail, const QString& host);
    // The installation's failure when the program does not end after the swap started.
    static QString couldNotQuitText(const QString& app);
    // The installation's failure when this install may not be replaced in
    // place; `reason`, a sentence that says why, comes first when given.
    static QString manualInstallText(const QString& reason = {});
    // The reasons for it beyond a folder the user may not write.
    static QString sharedFolderText(const QString& folder);
    static QString unreadablePathText();
    // What the update window says of a swap that failed: `outcome` is the
    // word the swap script left (SwapScript's outcomes).
    static QString swapFailedText(const QString& outcome);

    // The product's name as the views show it: the app's word and "Vesk".
    QString appName() const;

signals:
    void stateChanged();
    void availableChanged();
    void lastCheckChanged();
    void automaticChecksChanged();
    // The update window should come up: the user asked for it
    // (requestWindow), or an automatic check found a release it had not
    // announced before.
    void windowRequested();

private:
    friend class UpdateManagerTestAccess;

    // What tests replace; the program always runs with the defaults.
    struct Seams {
        // Every pause of the updater (8 s, 12 hours, 0.6 s, 10 s).
        std::function<QCoro::Task<>(std::chrono::milliseconds)> delay;
        // The running install: its identifier and the folder to replace.
        std::optional<Bundle> runningInstall;
        // This process, which the swap script waits for.
        std::function<qint64()> processId;
        // The request to end the program.
        std::function<void()> quit;
        // Hands an address to the browser.
        std::function<void(const QUrl&)> openUrl;
        // The outcome a failed swap of the last run left, taken once.
        std::function<std::optional<QString>()> swapOutcome;
        // Lets a package address on loopback be plain http.
        bool allowLoopbackHttp = false;
        // The update query: silence it waits through, and its whole time.
        std::chrono::milliseconds queryIdleTimeout{20000};
        std::chrono::milliseconds queryDeadline{60000};
        // The package download: silence it waits through.
        std::chrono::milliseconds downloadIdleTimeout{60000};
    };
    static Seams defaultSeams();
    UpdateManager(const KitConfiguration& configuration, const Bundle& bundle, Seams seams, QObject* parent);

    static QCoro::Task<> runSchedule(QPointer<UpdateManager> manager,
                                     std::function<QCoro::Task<>(std::chrono::milliseconds)> delay);
    void setState(const State& state);
    void setAvailable(const std::optional<UpdateManifest>& manifest);
    QString host() const;
    bool isAcceptedPackageAddress(const QUrl& url) const;
    // Whether the running install may replace itself where it is: nothing
    // when it may, else the text for the user.
    std::optional<QString> selfReplacementRefusal() const;
    // unpackAndVerify with the constant fields it reads given as arguments,
    // so it can run while the manager goes on.
    static QString verifyPackage(const QString& package, const UpdateManifest& manifest, const QString& into,
                                 const QString& publicKey, const std::optional<QString>& runningIdentifier);

    KitConfiguration m_configuration;
    Seams m_seams;
    Bundle m_running;
    State m_state;
    std::optional<UpdateManifest> m_available;
    QString m_swapFailure;
    QDateTime m_lastCheck;
    bool m_automaticChecks = true;
    QString m_currentVersion;
    QString m_currentBuild;
    // The updater's own manager: its requests go when the updater does.
    HttpClient::Network m_network;
    QPointer<QObject> m_downloadReply;
    qint64 m_swapScriptPid = 0;
    std::optional<QCoro::Task<>> m_timer;
};
