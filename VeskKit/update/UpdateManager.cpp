/*
 * Holds the updater's state for the app: the automatic-checks setting kept in Defaults, the
 * release known to be available, and the running state, each announced by a signal only when it
 * changes. Waiting, the process id, quitting, opening links and reading a failed swap's outcome
 * all go through Seams, which a caller can replace; defaultSeams wires the real ones. The
 * constructor starts the check schedule and, after a failed swap, asks for the window once the
 * event loop runs.
 */
#include "UpdateManager.h"

#include "Defaults.h"
#include "UpdateWorkFolder.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QTimer>

#include <utility>

namespace {

const QString automaticKey = QStringLiteral("VeskKit.updates.automatic");

// Set only by shared(configuration); shared() returns null until that first call.
UpdateManager* sharedManager = nullptr;

}  // namespace

UpdateManager::Seams UpdateManager::defaultSeams()
{
    Seams seams;
    seams.delay = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
    seams.processId = [] { return QCoreApplication::applicationPid(); };
    seams.quit = [] { QCoreApplication::quit(); };
    seams.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    seams.swapOutcome = [] { return UpdateWorkFolder::takeSwapOutcome(); };
    return seams;
}

UpdateManager::UpdateManager(const KitConfiguration& configuration, const Bundle& bundle, QObject* parent)
    : UpdateManager(configuration, bundle, defaultSeams(), parent)
{}

UpdateManager::UpdateManager(const KitConfiguration& configuration, const Bundle& bundle, Seams seams, QObject* parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_seams(std::move(seams))
    , m_running(m_seams.runningInstall ? *m_seams.runningInstall : Bundle::main())
    , m_state(State::idle())
    , m_currentVersion(bundle.shortVersion().value_or(QStringLiteral("0")))
    , m_currentBuild(bundle.build().value_or(QString()))
{
    // With no stored setting, automatic checks are on.
    m_automaticChecks = Defaults::standard().boolValue(automaticKey).value_or(true);
    m_timer.emplace(runSchedule(QPointer<UpdateManager>(this), m_seams.delay));
    // The release whose swap failed counts as announced: the user is told
    // why, in the window, and offered it again, once whoever shows the
    // window listens (right after the manager is made).
    if (const std::optional<QString> outcome = m_seams.swapOutcome ? m_seams.swapOutcome() : std::nullopt) {
        m_swapFailure = swapFailedText(*outcome);
        // A zero-delay timer fires after the constructor has returned, so a window connected right
        // after construction still receives windowRequested.
        QTimer::singleShot(0, this, [this] { requestWindow(); });
    }
}

UpdateManager::~UpdateManager() = default;

UpdateManager* UpdateManager::shared(const KitConfiguration& configuration)
{
    // Made on the GUI thread at start-up; it lives as long as the program.
    static UpdateManager* const manager = sharedManager = new UpdateManager(configuration, Bundle::main());
    return manager;
}

UpdateManager* UpdateManager::shared()
{
    return sharedManager;
}

void UpdateManager::setState(const State& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void UpdateManager::setAvailable(const std::optional<UpdateManifest>& manifest)
{
    if (m_available == manifest)
        return;
    m_available = manifest;
    emit availableChanged();
}

void UpdateManager::setAutomaticChecks(bool on)
{
    const bool changed = m_automaticChecks != on;
    m_automaticChecks = on;
    if (changed)
        emit automaticChecksChanged();
    Defaults::standard().setValue(automaticKey, on);
}

QString UpdateManager::currentLabel() const
{
    // Version "2.1" with build "57" gives "2.1 (57)". With no build, only the version is shown,
    // and a bundle without a short version counts as "0".
    return m_currentBuild.isEmpty() ? m_currentVersion
                                    : m_currentVersion + QStringLiteral(" (") + m_currentBuild + QLatin1Char(')');
}

QString UpdateManager::appName() const
{
    return m_configuration.app.prefix() + QStringLiteral("Vesk");
}

QString UpdateManager::host() const
{
    return m_configuration.server.host();
}

void UpdateManager::requestWindow()
{
    emit windowRequested();
    // While downloading or installing, the window is still requested, but no new check starts.
    if (m_state.is(State::Case::installing) || m_state.is(State::Case::downloading))
        return;
    check(true);
}
