/*
 * Runs the updater's periodic and on-demand checks for a newer release. runSchedule waits once,
 * then loops for as long as the manager exists, calling check each time automatic checks are on.
 * check fetches the manifest, publishes the result through setAvailable, setState and
 * lastCheckChanged, and opens the window on its own only once for each new release label. The code
 * re-tests the manager after every co_await, because the manager can be destroyed while a
 * coroutine is suspended.
 */
#include "UpdateManager.h"

#include "Defaults.h"
#include "UpdateError.h"

using namespace std::chrono_literals;

namespace {

const QString notifiedKey = QStringLiteral("VeskKit.updates.notified");

// The first check comes 8 s after the schedule starts. Each later one follows 43200 s (12 h) after
// the previous check has finished.
constexpr std::chrono::milliseconds firstCheckDelay = 8s;
constexpr std::chrono::milliseconds checkInterval = 43200s;

}  // namespace

// The manager is passed as a QPointer so that the loop notices its destruction. The waiting itself
// is whatever coroutine the caller's delay returns.
QCoro::Task<> UpdateManager::runSchedule(QPointer<UpdateManager> manager,
                                         std::function<QCoro::Task<>(std::chrono::milliseconds)> delay)
{
    auto first = delay(firstCheckDelay);
    co_await first;
    while (manager) {
        // With automatic checks off, the loop keeps running and only skips the check. Switching
        // them on therefore takes effect at the next interval.
        if (manager->m_automaticChecks) {
            auto checking = manager->check(false);
            co_await checking;
        }
        // check suspends while it runs, and the manager may be gone afterwards. Breaking here
        // avoids starting a 12 h wait for an object that no longer exists.
        if (!manager)
            break;
        auto interval = delay(checkInterval);
        co_await interval;
    }
}

QCoro::Task<> UpdateManager::check(bool userInitiated)
{
    // A check that arrives while checking, downloading or installing returns at once. A check from
    // the failed, idle, upToDate or available state proceeds.
    if (m_state.is(State::Case::checking) || m_state.is(State::Case::downloading)
        || m_state.is(State::Case::installing))
        co_return;
    setState(State::checking());
    // This pointer clears if the manager is destroyed while fetchManifest is awaited, which the
    // test after the query relies on.
    QPointer<UpdateManager> self(this);

    std::optional<UpdateManifest> result;
    QString failure;
    bool failed = false;
    try {
        auto query = fetchManifest();
        result = co_await query;
    } catch (const std::exception& error) {
        failed = true;
        failure = localizedDescription(error);
    }
    if (!self)
        co_return;
    // An installation that started while the query ran owns the state now.
    if (m_state.is(State::Case::downloading) || m_state.is(State::Case::installing))
        co_return;

    if (failed) {
        // Only a check the user asked for shows the failure text. A background check falls quietly
        // back to idle.
        setState(userInitiated ? State::failed(couldNotCheckText(failure)) : State::idle());
        co_return;
    }
    // The timestamp moves only after a fetch that did not throw.
    m_lastCheck = QDateTime::currentDateTime();
    emit lastCheckChanged();
    // A query that yields no manifest is treated the same as one that is not newer: up to date.
    if (result && isNewer(*result)) {
        setAvailable(*result);
        setState(State::available());
        if (!userInitiated) {
            Defaults& defaults = Defaults::standard();
            const QString label = result->label();
            // The key remembers the last label the window was opened for. After an automatic check
            // has shown "2.1 (57)", later automatic checks that find the same label stay silent.
            // User-initiated checks neither read nor write the key.
            if (defaults.stringValue(notifiedKey) != label) {
                defaults.setValue(notifiedKey, label);
                emit windowRequested();
            }
        }
    } else {
        setAvailable(std::nullopt);
        setState(State::upToDate());
    }
}
