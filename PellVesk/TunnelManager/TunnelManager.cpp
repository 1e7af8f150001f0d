#include "TunnelManager.h"

#include "AtomicFile.h"
#include "ConfigImport.h"
#include "ConsoleLine.h"
#include "ErrorReportSites.h"
#include "ErrorReporter/ErrorReporter.h"
#include "FileSystem.h"
#include "HelperAnswerText.h"
#include "SwitchFailureText.h"
#include "Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <cstring>

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Tunnel managedRow(const QString& name, const QString& path)
{
    Tunnel row;
    row.id = name;
    row.configPath = path;
    row.localAddress = ConfigEdits::parseAddress(path);
    row.isManaged = true;
    return row;
}

// The answer text of an up or down request: error, else output, else
// nothing; keys hidden and the helper's own lines in German.
QString answerText(const HelperResponse& response)
{
    return HelperAnswerText::of(response);
}

// The up or down request for one tunnel's configuration.
HelperRequest switchRequest(HelperRequest::Command command, const Tunnel& tunnel)
{
    HelperRequest request;
    request.command = command;
    request.configPath = tunnel.configPath.toStdString();
    return request;
}

// Writes the helper's answer to an up or down request to the console and returns its text.
QString logSwitchAnswer(const QString& verb, const Tunnel& tunnel, const HelperResponse& response)
{
    const QString answer = answerText(response);
    consoleLine(QStringLiteral("[PellVesk] ") + verb + QStringLiteral(" ") + tunnel.id + QStringLiteral(": success=")
                + (response.success ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", output=")
                + answer);
    return answer;
}

}  // namespace

QCoro::Task<> TunnelManager::downThenDelete(QPointer<TunnelManager> manager, Tunnel tunnel)
{
    QCoro::Task<bool> down = manager->deactivate(tunnel);
    co_await down;
    if (manager)
        manager->deleteTunnel(tunnel);
}

TunnelManager* TunnelManager::shared()
{
    // Created on first use; lives for the whole run.
    static TunnelManager* const instance = new TunnelManager(Options{});
    return instance;
}

TunnelManager::TunnelManager(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_helper(m_options.helperSocketPath.toStdString(), m_options.helperAnswerTimeout)
    , m_configsDir(Paths::dataHome() + QStringLiteral("/PellVesk/configs"))
    , m_stateStore(Paths::dataHome() + QStringLiteral("/PellVesk/state.json"), m_options.loginItemProgram,
                   [this](const QString& notice) { setErrorMessage(notice); })
{
    HelperPresence::Options presence;
    presence.socketPath = m_options.helperSocketPath;
    presence.installedHelperPath = m_options.installedHelperPath;
    presence.installer = m_options.installer;
    presence.startTimeout = m_options.helperStartTimeout;
    presence.startPollInterval = m_options.helperStartPollInterval;
    presence.connectBound = m_options.helperConnectBound;
    presence.recheckTimeout = m_options.helperRecheckTimeout;
    m_presence = new HelperPresence(std::move(presence), m_helper, this);
    connect(m_presence, &HelperPresence::installedChanged, this, &TunnelManager::helperInstalledChanged);
    connect(m_presence, &HelperPresence::checkedChanged, this, &TunnelManager::helperCheckedChanged);
    connect(m_presence, &HelperPresence::refusesThisUserChanged, this, &TunnelManager::helperRefusesThisUserChanged);

    // The folder holds private keys: only its owner may look inside, and every
    // configuration is the owner's alone, whatever the modes were before.
    QDir().mkpath(m_configsDir);
    FileSystem::setMode(m_configsDir, 0700);
    if (const std::optional<QStringList> names = FileSystem::listFolder(m_configsDir)) {
        for (const QString& name : *names) {
            if (name.endsWith(QStringLiteral(".conf")))
                FileSystem::setMode(m_configsDir + QLatin1Char('/') + name, 0600);
        }
    }

    // Not yet initialized, so this does not touch the login item.
    setStartAtLogin(readState().startAtLogin);
    m_initialized = true;
    // The install folder may have moved since the entries were written (by
    // hand, or from the build tree to an install); a failure leaves them as
    // they were.
    m_stateStore.followProgram();

    // Without its program there is no helper to look for. Otherwise a helper
    // that is alive but does not accept (its backlog full) would hold the
    // look for helperConnectBound: it runs on the worker pool, and the panel
    // and the assistant follow helperInstalled once helperChecked is set.
    if (!m_presence->programPresent()) {
        m_presence->setChecked();
        return;
    }
    checkHelper();
}

QCoro::Task<> TunnelManager::checkHelper()
{
    QPointer<TunnelManager> self(this);
    QCoro::Task<std::optional<bool>> looking = m_presence->look();
    const std::optional<bool> listening = co_await looking;
    // An installation that got this far meanwhile decides instead.
    if (!self || !listening)
        co_return;
    if (*listening) {
        m_presence->setInstalled(true);
        startRefreshTimer();
        loadTunnels();
        // Runs after those who wait for the check have seen its outcome.
        QTimer::singleShot(0, this, [this] { startUp(); });
    } else {
        // Installed but not running (yet): its service manager, an init
        // script or another account may start it at any time. The poll looks
        // for it, and its first answer brings the panel back.
        startRefreshTimer();
    }
    m_presence->setChecked();
}

QCoro::Task<> TunnelManager::startUp()
{
    QPointer<TunnelManager> self(this);
    // Tunnels that are still up show as up at once, not only after the
    // first tick of the poll, and are not brought up a second time.
    QCoro::Task<> status = refreshStatus(std::nullopt);
    co_await status;
    // Without a helper every restore would fail, and the state written after
    // it would forget the tunnels that are to come up again.
    if (!self || !m_presence->installed())
        co_return;
    QCoro::Task<> restore = restoreActiveTunnels();
    co_await restore;
}

TunnelManager::~TunnelManager() = default;

void TunnelManager::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

void TunnelManager::setStartAtLogin(bool on)
{
    const bool changed = m_startAtLogin != on;
    m_startAtLogin = on;
    if (changed)
        emit startAtLoginChanged();
    if (m_initialized)
        updateLoginItem();
}

void TunnelManager::setTunnels(QList<Tunnel> tunnels)
{
    if (m_tunnels == tunnels)
        return;
    m_tunnels = std::move(tunnels);
    emit tunnelsChanged();
}

void TunnelManager::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void TunnelManager::takeHelperRefusal()
{
    // Every further request would be refused as well.
    m_refreshTimer.reset();
    // Set before the switch to the helper screen, which reads it.
    m_presence->setRefusesThisUser(true);
    m_presence->setInstalled(false);
}

bool TunnelManager::updateRow(const QString& id, const std::function<void(Tunnel&)>& change)
{
    for (Tunnel& row : m_tunnels) {
        if (row.id != id)
            continue;
        const Tunnel before = row;
        change(row);
        if (!(row == before))
            emit tunnelsChanged();
        return true;
    }
    return false;
}

qint64 TunnelManager::now() const
{
    if (m_options.clock)
        return m_options.clock();
    return QDateTime::currentSecsSinceEpoch();
}

QCoro::Task<> TunnelManager::installHelper()
{
    using Outcome = HelperPresence::Installation::Outcome;
    QPointer<TunnelManager> self(this);
    QCoro::Task<HelperPresence::Installation> installing = m_presence->install();
    const HelperPresence::Installation done = co_await installing;
    if (!self)
        co_return;
    switch (done.outcome) {
    case Outcome::failed:
        setErrorMessage(done.message);
        co_return;
    case Outcome::notRunning:
        m_presence->setInstalled(false);
        m_presence->setChecked();
        setErrorMessage(done.message);
        // A slow start is still seen when it gets there.
        if (!m_refreshTimer && m_presence->programPresent())
            startRefreshTimer();
        co_return;
    case Outcome::refused:
        takeHelperRefusal();
        m_presence->setChecked();
        setErrorMessage(done.message);
        co_return;
    case Outcome::ready:
        break;
    }
    m_presence->setRefusesThisUser(false);
    m_presence->setInstalled(true);
    m_presence->setChecked();
    refresh();
    startRefreshTimer();
}

QList<Tunnel> TunnelManager::buildRows(const QList<Tunnel>* previous, QSet<QString>* names) const
{
    QList<Tunnel> rows;
    for (const auto& [name, path] : configFiles()) {
        Tunnel row = managedRow(name, path);
        if (previous) {
            for (const Tunnel& old : *previous) {
                if (old.id == name) {
                    row.isToggling = old.isToggling;
                    row.connectionStatus = old.connectionStatus;
                    break;
                }
            }
        }
        if (names)
            names->insert(name);
        rows.append(row);
    }
    sortTunnels(rows);
    return rows;
}

void TunnelManager::loadTunnels()
{
    setTunnels(buildRows(nullptr, nullptr));
}

void TunnelManager::refresh()
{
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    QSet<QString> names;
    const QList<Tunnel> previous = m_tunnels;
    setTunnels(buildRows(&previous, &names));
    setIsLoading(false);
    QTimer::singleShot(0, this, [this, names] { refreshStatus(names); });
}

QList<std::pair<QString, QString>> TunnelManager::configFiles() const
{
    QList<std::pair<QString, QString>> files;
    const std::optional<QStringList> names = FileSystem::listFolder(m_configsDir);
    if (!names)
        return files;
    for (const QString& entry : *names) {
        if (entry.endsWith(QStringLiteral(".conf")))
            files.append({entry.chopped(5), m_configsDir + QLatin1Char('/') + entry});
    }
    return files;
}

QStringList TunnelManager::chooseConfigFiles() const
{
    // The application hands in its file dialog; without one nothing is chosen.
    return m_options.chooseConfigFiles ? m_options.chooseConfigFiles() : QStringList();
}

void TunnelManager::setConfigFileChooser(ConfigFileChooser chooser)
{
    m_options.chooseConfigFiles = std::move(chooser);
}

void TunnelManager::importConfig()
{
    const QStringList chosen = chooseConfigFiles();
    if (chosen.isEmpty())
        return;
    // One line per file that was not imported; the others are copied.
    QStringList problems;
    bool imported = false;
    for (const QString& source : chosen) {
        const QString name = QFileInfo(source).fileName();
        if (const std::optional<QString> refusal = ConfigImport::nameRefusal(name)) {
            problems.append(*refusal);
            continue;
        }
        const QString destination = m_configsDir + QLatin1Char('/') + name;
        if (FileSystem::entryExists(destination)) {
            problems.append(name + QStringLiteral(" existiert bereits."));
            continue;
        }
        const ConfigImport::Result checked = ConfigImport::read(source);
        if (checked.refusal) {
            problems.append(*checked.refusal);
            continue;
        }
        // The copy holds a private key: it is the owner's alone from the start,
        // and a file that appears meanwhile under that name is not replaced.
        int error = checked.error;
        if (checked.data)
            error = AtomicFile::write(destination, *checked.data, 0600, AtomicFile::Existing::keep);
        if (error == EEXIST) {
            problems.append(name + QStringLiteral(" existiert bereits."));
            continue;
        }
        if (error != 0) {
            ErrorReporter::report(ReportedError::posix(error), QStringLiteral("Konfiguration importieren"),
                                  ErrorReportSites::importConfig.fileName(), ErrorReportSites::importConfig.line,
                                  ErrorReportSites::importConfig.functionName());
            problems.append(QStringLiteral("Import fehlgeschlagen: ") + errnoText(error));
            continue;
        }
        imported = true;
    }
    // The refresh clears the banner; the lines of the files left out are
    // shown after it, so that they are not lost with it.
    if (imported)
        refresh();
    if (!problems.isEmpty())
        setErrorMessage(problems.join(QLatin1Char('\n')));
}

std::optional<QString> TunnelManager::createConfig(const QString& name, const QString& content)
{
    const QString path = m_configsDir + QLatin1Char('/') + name + QStringLiteral(".conf");
    const QString existsText = QStringLiteral("Einen Tunnel „") + name + QStringLiteral("“ gibt es schon.");
    if (FileSystem::entryExists(path))
        return existsText;
    const int error = AtomicFile::write(path, content.toUtf8(), 0600, AtomicFile::Existing::keep);
    if (error == EEXIST)
        return existsText;
    if (error != 0) {
        ErrorReporter::report(ReportedError::posix(error), QStringLiteral("Tunnel speichern"),
                              ErrorReportSites::createConfig.fileName(), ErrorReportSites::createConfig.line,
                              ErrorReportSites::createConfig.functionName());
        return QStringLiteral("Der Tunnel ließ sich nicht speichern: ") + errnoText(error);
    }
    refresh();
    return std::nullopt;
}

QCoro::Task<bool> TunnelManager::activate(Tunnel tunnel)
{
    QPointer<TunnelManager> self(this);
    ConfigEdits::ensureMTU(tunnel.configPath);
    QCoro::Task<HelperResponse> pending = m_helper.send(switchRequest(HelperRequest::Command::up, tunnel));
    const HelperResponse response = co_await pending;
    if (!self)
        co_return false;

    const QString answer = logSwitchAnswer(QStringLiteral("activate"), tunnel, response);
    // An interface that is already there means the tunnel is up.
    if (!response.success && !answer.contains(QStringLiteral("already exists"))) {
        setErrorMessage(SwitchFailureText::banner(tunnel.id, SwitchFailureText::Direction::on, answer));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TunnelManager::deactivate(Tunnel tunnel)
{
    QPointer<TunnelManager> self(this);
    QCoro::Task<HelperResponse> pending = m_helper.send(switchRequest(HelperRequest::Command::down, tunnel));
    const HelperResponse response = co_await pending;
    if (!self)
        co_return false;

    const QString answer = logSwitchAnswer(QStringLiteral("deactivate"), tunnel, response);
    if (!response.success) {
        setErrorMessage(SwitchFailureText::banner(tunnel.id, SwitchFailureText::Direction::off, answer));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> TunnelManager::toggle(Tunnel tunnel)
{
    QPointer<TunnelManager> self(this);
    // The menu's copy decides the direction, even if a poll changed the row since.
    const bool wasActive = tunnel.isActive;
    if (!updateRow(tunnel.id, [](Tunnel& row) { row.isToggling = true; }))
        co_return;
    setErrorMessage(std::nullopt);
    // The choice is on record before the helper hears of it: wg-quick may take
    // long, and whatever ends PellVesk meanwhile must not bring back at the
    // next start what the user just switched off (or forget what was switched on).
    m_requested.insert(tunnel.id, !wasActive);
    saveState();

    bool cameUp = false;
    if (wasActive) {
        QCoro::Task<bool> down = deactivate(tunnel);
        co_await down;
    } else {
        QCoro::Task<bool> up = activate(tunnel);
        cameUp = co_await up;
    }
    if (!self)
        co_return;

    // The list may have been rebuilt meanwhile: find the row again by id.
    m_requested.remove(tunnel.id);
    m_writtenBackAt.insert(tunnel.id, m_statusRequests);
    updateRow(tunnel.id, [wasActive, cameUp](Tunnel& row) {
        if (wasActive)
            row.isActive = false;
        else if (cameUp)
            row.isActive = true;
        row.isToggling = false;
    });
    saveState();
    QCoro::Task<> status = refreshStatus(std::nullopt);
    co_await status;
}

QCoro::Task<> TunnelManager::restoreActiveTunnels()
{
    QPointer<TunnelManager> self(this);
    const QStringList stored = readState().activeTunnels;
    QList<Tunnel> pending;
    for (const Tunnel& row : m_tunnels) {
        // A row the user is switching right now is on record already as what
        // they asked for; its own request decides it.
        if (!row.isActive && !row.isToggling && stored.contains(row.id))
            pending.append(row);
    }
    if (pending.isEmpty())
        co_return;

    for (const Tunnel& tunnel : pending)
        updateRow(tunnel.id, [](Tunnel& row) { row.isToggling = true; });

    for (const Tunnel& tunnel : pending) {
        // Each tunnel's own answer decides its row: a failure of one tunnel
        // must not mark the others inactive (and drop them from the state).
        QCoro::Task<bool> up = activate(tunnel);
        const bool cameUp = co_await up;
        if (!self)
            co_return;
        m_writtenBackAt.insert(tunnel.id, m_statusRequests);
        updateRow(tunnel.id, [cameUp](Tunnel& row) {
            row.isToggling = false;
            if (cameUp)
                row.isActive = true;
        });
    }
    saveState();
    QCoro::Task<> status = refreshStatus(std::nullopt);
    co_await status;
}

QCoro::Task<> TunnelManager::deactivateAll()
{
    QPointer<TunnelManager> self(this);
    const QList<Tunnel> rows = m_tunnels;
    for (const Tunnel& row : rows) {
        if (!row.isActive || !row.isManaged)
            continue;
        QCoro::Task<bool> down = deactivate(row);
        co_await down;
        if (!self)
            co_return;
    }
}

void TunnelManager::remove(const Tunnel& tunnel)
{
    if (tunnel.isActive) {
        downThenDelete(QPointer<TunnelManager>(this), tunnel);
        return;
    }
    deleteTunnel(tunnel);
}

void TunnelManager::teardown(const Tunnel& tunnel)
{
    runTeardown(tunnel);
}

QCoro::Task<> TunnelManager::runTeardown(Tunnel tunnel)
{
    QPointer<TunnelManager> self(this);
    HelperRequest request;
    request.command = HelperRequest::Command::teardown;
    request.interfaceName = tunnel.id.toStdString();
    QCoro::Task<HelperResponse> pending = m_helper.send(request);
    const HelperResponse response = co_await pending;
    if (!self)
        co_return;
    if (response.success) {
        QList<Tunnel> rows = m_tunnels;
        rows.removeIf([&tunnel](const Tunnel& row) { return row.id == tunnel.id; });
        setTunnels(std::move(rows));
        co_return;
    }
    setErrorMessage(response.error ? HelperAnswerText::shown(*response.error)
                                   : QStringLiteral("Fehler beim Entfernen von ") + tunnel.id);
}

void TunnelManager::deleteTunnel(const Tunnel& tunnel)
{
    // There is no confirmation, and the file holds the tunnel's only private
    // key: it goes to the user's trash rather than away for good.
    if (!tunnel.configPath.isEmpty())
        FileSystem::trashOrDelete(tunnel.configPath);
    QList<Tunnel> rows = m_tunnels;
    rows.removeIf([&tunnel](const Tunnel& row) { return row.id == tunnel.id; });
    setTunnels(std::move(rows));
    saveState();
}

void TunnelManager::startRefreshTimer()
{
    m_refreshTimer.reset();  // at most one poll
    m_refreshTimer = std::make_unique<QTimer>();
    m_refreshTimer->setInterval(refreshIntervalMs);
    m_refreshTimer->setSingleShot(false);
    connect(m_refreshTimer.get(), &QTimer::timeout, this, [this] { refreshStatus(std::nullopt); });
    m_refreshTimer->start();
}

QCoro::Task<> TunnelManager::refreshStatus(std::optional<QSet<QString>> knownNames)
{
    QPointer<TunnelManager> self(this);
    const quint64 number = ++m_statusRequests;
    HelperRequest request;
    request.command = HelperRequest::Command::status;
    QCoro::Task<HelperClient::Exchange> pending = m_helper.exchange(request);
    const HelperClient::Exchange exchanged = co_await pending;
    if (!self)
        co_return;
    if (exchanged.unreachable) {
        // The helper said nothing about the tunnels, which may well be up
        // still: the rows stay as they are. Whether it is there at all
        // decides between the menu and the helper screen.
        QCoro::Task<> check = m_presence->recheck();
        co_await check;
        co_return;
    }
    const HelperResponse& response = exchanged.response;
    if (response.isNotAuthorized()) {
        takeHelperRefusal();
        co_return;
    }
    // The poll does not wait for earlier answers, so they can arrive late: an
    // answer older than the one already shown is dropped.
    if (number <= m_appliedStatus)
        co_return;
    m_appliedStatus = number;

    // A helper that answers this account while it counts as not running was
    // started again from outside (its service manager, by hand, another
    // account's install) or came up after PellVesk: the list is built from
    // the folder (at start-up it never was) and shows what this answer says.
    const bool cameBack = response.success && !m_presence->installed();
    const QList<Tunnel> base = cameBack ? buildRows(&m_tunnels, nullptr) : m_tunnels;

    QSet<QString> held;
    for (auto it = m_writtenBackAt.cbegin(); it != m_writtenBackAt.cend(); ++it) {
        if (number <= it.value())
            held.insert(it.key());
    }
    QList<Tunnel> rows = StatusMerge::merged(base, response, knownNames, now(), held);
    for (auto it = m_writtenBackAt.begin(); it != m_writtenBackAt.end();) {
        if (it.value() < number)
            it = m_writtenBackAt.erase(it);
        else
            ++it;
    }
    setTunnels(std::move(rows));
    if (cameBack) {
        // The rows first: the panel that the switch brings back shows them.
        m_presence->takeAnswer();
        if (!m_refreshTimer)
            startRefreshTimer();
    }
}

void TunnelManager::saveState()
{
    AppState state;
    for (const Tunnel& row : m_tunnels) {
        if (m_requested.value(row.id, row.isActive))
            state.activeTunnels.append(row.id);
    }
    state.startAtLogin = m_startAtLogin;
    m_stateStore.save(state);
}

void TunnelManager::updateLoginItem()
{
    if (const std::optional<QString> failed = m_stateStore.applyLoginItem(m_startAtLogin)) {
        // Show the switch as it really is, and say why.
        m_startAtLogin = false;
        emit startAtLoginChanged();
        setErrorMessage(*failed);
    }
    saveState();
}
