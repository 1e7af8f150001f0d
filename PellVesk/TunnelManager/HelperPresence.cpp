#include "HelperPresence.h"

#include "Async.h"
#include "FileSystem.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>

HelperPresence::HelperPresence(Options options, HelperClient helper, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_helper(std::move(helper))
{}

bool HelperPresence::programPresent() const
{
    return FileSystem::entryExists(m_options.installedHelperPath);
}

void HelperPresence::setInstalled(bool installed)
{
    if (m_installed == installed)
        return;
    m_installed = installed;
    emit installedChanged();
}

void HelperPresence::setChecked()
{
    if (m_checked)
        return;
    m_checked = true;
    emit checkedChanged();
}

void HelperPresence::setRefusesThisUser(bool refuses)
{
    if (m_refusesThisUser == refuses)
        return;
    m_refusesThisUser = refuses;
    emit refusesThisUserChanged();
}

void HelperPresence::takeAnswer()
{
    // Cleared before the switch back to the menu, which reads it.
    setRefusesThisUser(false);
    setInstalled(true);
    setChecked();
}

QCoro::Task<bool> HelperPresence::accepts() const
{
    // Copies only: the object may be gone when the answer comes.
    auto work = [socketPath = m_options.socketPath.toStdString(), bound = m_options.connectBound] {
        return HelperClient::acceptsConnections(socketPath, bound);
    };
    const bool listening = co_await Async::runBlocking(std::move(work));
    co_return listening;
}

QCoro::Task<std::optional<bool>> HelperPresence::look()
{
    QPointer<HelperPresence> self(this);
    QCoro::Task<bool> asking = accepts();
    const bool listening = co_await asking;
    if (!self || m_installDecides)
        co_return std::nullopt;
    co_return listening;
}

QCoro::Task<bool> HelperPresence::waitForHelper(std::chrono::milliseconds timeout)
{
    QPointer<HelperPresence> self(this);
    const auto interval = m_options.startPollInterval;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoro::Task<bool> asking = accepts();  // only while the object is there: checked below
        const bool listening = co_await asking;
        if (listening)
            co_return true;
        if (!self || std::chrono::milliseconds(waited.elapsed()) >= timeout)
            co_return false;
        QCoro::Task<> pause = QCoro::sleepFor(interval);
        co_await pause;
        if (!self)
            co_return false;
    }
}

QCoro::Task<> HelperPresence::recheck()
{
    // Several polls may fail in a row; one look at a time is enough.
    if (m_recheckRunning || !m_installed)
        co_return;
    m_recheckRunning = true;
    QPointer<HelperPresence> self(this);
    bool installed = programPresent();
    if (installed) {
        QCoro::Task<bool> listening = waitForHelper(m_options.recheckTimeout);
        installed = co_await listening;
    }
    if (!self)
        co_return;
    m_recheckRunning = false;
    // The panel then shows the helper screen, whose way leads to an
    // installation that replaces the dead daemon.
    if (!installed)
        setInstalled(false);
}

QCoro::Task<HelperPresence::Installation> HelperPresence::install()
{
    using Outcome = Installation::Outcome;
    QPointer<HelperPresence> self(this);
    Installer installer = m_options.installer ? m_options.installer : Installer(&HelperInstaller::install);
    QCoro::Task<HelperInstaller::Result> pending = installer();
    const HelperInstaller::Result result = co_await pending;
    if (!self)
        co_return Installation{};
    if (!result.success) {
        // An empty text would leave an empty banner; say at least that it failed.
        const bool hasText = result.message && !result.message->isEmpty();
        co_return Installation{Outcome::failed,
                               hasText ? *result.message : QStringLiteral("Installation fehlgeschlagen.")};
    }

    // The daemon needs a moment to bind its socket; a slow start (first run,
    // a loaded machine) may take several seconds. A node left by a daemon
    // that died does not count: the new one has to accept connections.
    QCoro::Task<bool> waiting = waitForHelper(m_options.startTimeout);
    const bool present = co_await waiting;
    if (!self)
        co_return Installation{};
    // From here on the installation decides, also over a start-up look at
    // the socket that has not answered yet.
    m_installDecides = true;
    if (!present)
        co_return Installation{Outcome::notRunning, QStringLiteral("Helfer wurde installiert, läuft aber noch nicht.")};

    // A helper that listens but still refuses this account is no helper for
    // it: saying "installed" would only move the failure to every switch.
    HelperRequest request;
    request.command = HelperRequest::Command::status;
    QCoro::Task<HelperClient::Exchange> asking = m_helper.exchange(request);
    const HelperClient::Exchange answer = co_await asking;
    if (!self)
        co_return Installation{};
    if (answer.response.isNotAuthorized())
        co_return Installation{
            Outcome::refused,
            QStringLiteral("Der Helfer wurde eingerichtet, lässt dieses Benutzerkonto aber nicht zu.")};
    co_return Installation{Outcome::ready, QString()};
}
