#include "SetupModel.h"

#include "ErrorReporter/ErrorReporter.h"
#include "HelperInstaller.h"
#include "SetupText.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

#include <chrono>

namespace {

const QString kCommandLineToolsTimeoutText = QStringLiteral(
    "Die Befehlszeilenwerkzeuge von Apple sind nach einer Stunde noch nicht da. Bitte im Dialog von Apple auf "
    "„Installieren“ klicken und es dann erneut versuchen.");
const QString kNoPackageManagerText = QStringLiteral(
    "Es wurde kein unterstützter Paketverwalter gefunden. PellVesk installiert die WireGuard-Werkzeuge mit apt "
    "(/usr/bin/apt-get).");
const QString kInstallArgument = QStringLiteral("--install");
const QString kWireGuardFailedText = QStringLiteral("Die WireGuard-Werkzeuge ließen sich nicht installieren.");
const QString kNoMirrorText = QStringLiteral(
    "Keine Internetverbindung: APT hat keine seiner Paketquellen erreicht. Prüfe die Verbindung dieses Rechners und "
    "versuche es dann erneut.");

// apt's own words (in English and in its German translation) for a mirror it
// could not reach: its name did not resolve, or no connection came about.
bool reachedNoMirror(const QString& output)
{
    static const QStringList signs = {
        QStringLiteral("Temporary failure resolving"),
        QStringLiteral("Could not resolve '"),
        QStringLiteral("Could not connect to "),
        QStringLiteral("Unable to connect to "),
        QStringLiteral("Temporärer Fehlschlag beim Auflösen"),
        QStringLiteral("konnte nicht aufgelöst werden"),
    };
    for (const QString& sign : signs) {
        if (output.contains(sign))
            return true;
    }
    // "Verbindung mit HOST:PORT nicht möglich" / "… konnte nicht aufgebaut werden"
    static const QRegularExpression noConnection(
        QStringLiteral("Verbindung mit \\S+ (nicht möglich|konnte nicht aufgebaut werden)"));
    return noConnection.match(output).hasMatch();
}

// The session's language settings, which pkexec does not pass on: apt speaks
// the user's language with them.
const QStringList kLanguageVariables = {QStringLiteral("LANG"), QStringLiteral("LANGUAGE"), QStringLiteral("LC_ALL"),
                                        QStringLiteral("LC_MESSAGES")};

QString outputTail(const QString& output)
{
    QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 6)
        lines = lines.mid(lines.size() - 6);
    return lines.join(QLatin1Char('\n'));
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

struct Command {
    QString program;
    QStringList arguments;
    std::optional<Shell::Environment> environment;
};

QStringList missingPackages(const DependencyStatus& status)
{
    QStringList packages;
    if (!status.bashInstalled)
        packages << QStringLiteral("bash");
    if (!status.ipInstalled)
        packages << QStringLiteral("iproute2");
    if (!status.wgQuickInstalled)
        packages << QStringLiteral("wireguard-tools");
    if (!status.wireguardGoInstalled)
        packages << QStringLiteral("wireguard-go");
    return packages + status.missingExtraPackages();
}

// One root shell for both apt-get runs, so one password prompt covers them.
// Package lists that are old or missing make the install fail with "Unable
// to locate package", so they are fetched first; a failed update does not
// stop the install, which may well get by with the lists there are.
Command packageInstallCommand(const DependencyStatus& status, bool runsAsRoot, Shell::Environment environment)
{
    const QString packageManager = status.homebrewPath.value_or(QString());
    const QString path = folderOf(packageManager) + QStringLiteral(":/usr/bin:/bin:/usr/sbin:/sbin");
    const QString aptGet = HelperInstaller::shellQuoted(packageManager);
    const QString script = aptGet + QStringLiteral(" update; ") + aptGet + QStringLiteral(" install -y ")
                           + missingPackages(status).join(QLatin1Char(' '));

    if (runsAsRoot) {
        environment.insert(QStringLiteral("PATH"), path);
        environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
        const HelperInstaller::PrivilegedCommand root = HelperInstaller::privilegedCommand(script, true);
        return {root.program, root.arguments, environment};
    }
    // pkexec clears the environment of the program it starts; the script sets
    // what apt needs again, and the session's language with it.
    QString assignments = QStringLiteral("DEBIAN_FRONTEND=noninteractive PATH=") + HelperInstaller::shellQuoted(path);
    QStringList names = {QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("PATH")};
    for (const QString& name : kLanguageVariables) {
        const auto value = environment.constFind(name);
        if (value == environment.cend())
            continue;
        assignments += QLatin1Char(' ') + name + QLatin1Char('=') + HelperInstaller::shellQuoted(value.value());
        names << name;
    }
    const QString exports =
        assignments + QStringLiteral("; export ") + names.join(QLatin1Char(' ')) + QStringLiteral("; ");
    const HelperInstaller::PrivilegedCommand prompted = HelperInstaller::privilegedCommand(exports + script, false);
    return {prompted.program, prompted.arguments, std::nullopt};
}

}  // namespace

SetupModel::SetupModel(SetupEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    m_status = detect();
}

SetupModel* SetupModel::shared()
{
    static SetupModel* model = [] {
        auto* created = new SetupModel;
        // Whoever asks first, the model belongs to the GUI thread.
        if (QCoreApplication::instance() && created->thread() != QCoreApplication::instance()->thread())
            created->moveToThread(QCoreApplication::instance()->thread());
        return created;
    }();
    return model;
}

void SetupModel::setStep(SetupStep step)
{
    if (m_step == step)
        return;
    m_step = step;
    emit stepChanged();
}

void SetupModel::setOnboarding(bool onboarding)
{
    if (m_onboarding == onboarding)
        return;
    m_onboarding = onboarding;
    emit onboardingChanged();
}

void SetupModel::setStatus(const DependencyStatus& status)
{
    m_status = status;
    emit statusChanged();
}

void SetupModel::setPhase(const Phase& phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void SetupModel::setActivity(const QString& activity)
{
    if (m_activity == activity)
        return;
    m_activity = activity;
    emit activityChanged();
}

DependencyStatus SetupModel::detect() const
{
    return DependencyStatus::detect(m_environment.probes);
}

void SetupModel::refreshStatus()
{
    setStatus(detect());
}

void SetupModel::forgetFailure()
{
    if (m_phase.kind() == Phase::Kind::failed)
        setPhase(Phase::idle());
}

void SetupModel::startInstallation()
{
    if (m_phase.isBusy())
        return;
    auto run = std::make_shared<InstallationRun>();
    // The handle is in place before the run starts, so that a run that ends
    // without waiting for anything clears it like any other.
    m_installTask = InstallTask{run, std::nullopt};
    QCoro::Task<> task = runInstallation();
    if (m_installTask && m_installTask->run == run)
        m_installTask->task = std::move(task);
}

void SetupModel::cancelInstallation()
{
    if (m_installTask)
        m_installTask->run->cancel();
    m_installTask.reset();
    setPhase(Phase::idle());
    setActivity(QString());
}

void SetupModel::fail(const QString& message)
{
    setPhase(Phase::failed(message));
    setActivity(QString());
    m_installTask.reset();
    setStatus(detect());
}

void SetupModel::finish()
{
    setPhase(Phase::idle());
    setActivity(QString());
    m_installTask.reset();
}

void SetupModel::showOutputLine(const QString& line)
{
    // Called on the runner's threads: the line hops to the GUI thread on its
    // own, where the model is looked at only if it still exists.
    QPointer<SetupModel> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, line] {
            if (self)
                self->setActivity(line);
        },
        Qt::QueuedConnection);
}

bool SetupModel::isCurrentRun(quint64 runId) const
{
    return m_installTask && m_installTask->run->id() == runId && !m_installTask->run->isCancelled();
}

Shell::LineCallback SetupModel::outputLineCallback(quint64 runId)
{
    QPointer<SetupModel> self(this);
    return [self, runId](const QString& line) {
        // A line of a cancelled run's program must not land in a newer run's activity.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, runId, line] {
                if (self && self->isCurrentRun(runId))
                    self->setActivity(line);
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<> SetupModel::runInstallation()
{
    if (!m_installTask)
        m_installTask = InstallTask{std::make_shared<InstallationRun>(), std::nullopt};
    const std::shared_ptr<InstallationRun> run = m_installTask->run;
    const QPointer<SetupModel> self(this);
    auto stillCurrent = [&self, &run] { return self && self->isCurrentRun(run->id()); };

    setActivity(QString());
    setStatus(detect());

    // Developer tools, needed only to build the package manager where there is none;
    // Linux has no selector for them, so this is passed over there.
    if (!m_status.commandLineToolsInstalled && !m_status.homebrewPath && m_environment.probes.developerToolsSelector) {
        setPhase(Phase::waitingForCommandLineTools());
        // This only opens the system's installer dialog; the polls below decide.
        const QStringList installArgument(kInstallArgument);
        co_await m_environment.runShell(*m_environment.probes.developerToolsSelector, installArgument, std::nullopt,
                                        Shell::LineCallback());
        if (!stillCurrent())
            co_return;
        const auto deadline = std::chrono::steady_clock::now() + m_environment.commandLineToolsTimeout;
        for (;;) {
            if (DependencyStatus::checkCommandLineTools(m_environment.probes)) {
                setStatus(detect());
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                fail(kCommandLineToolsTimeoutText);
                co_return;
            }
            // A cancel ends the pause early; the run then ends below.
            co_await qCoro(run.get(), &InstallationRun::cancelRequested, m_environment.commandLineToolsPollInterval);
            if (!stillCurrent())
                co_return;
        }
    }

    // Debian always has apt; a system without it is not one we can install on.
    if (!m_status.homebrewPath) {
        fail(kNoPackageManagerText);
        co_return;
    }

    if (m_status.toolsPresent()) {
        finish();
        co_return;
    }
    setPhase(Phase::installingWireGuard());
    // What this run installs, for the failure's wording: the tools only some
    // tunnels need (named), or the WireGuard tools.
    const QStringList extras = m_status.onlyExtrasMissing() ? m_status.missingExtraPackages() : QStringList();

    const bool runsAsRoot = m_environment.runsAsRoot();
    const Command command = packageInstallCommand(m_status, runsAsRoot, m_environment.processEnvironment());
    const Shell::Result result = co_await m_environment.runShell(command.program, command.arguments,
                                                                 command.environment, outputLineCallback(run->id()));
    if (!stillCurrent())
        co_return;

    // Nothing ran when pkexec itself failed: its own text has been on show
    // as the activity line; the user gets to know what happened instead.
    const std::optional<QString> promptFailure =
        HelperInstaller::promptFailure(result.exitStatus, result.output, !runsAsRoot);
    if (promptFailure) {
        fail(*promptFailure);
        co_return;
    }
    // pkexec could not be started: where it is missing, say so and how to get it.
    if (!runsAsRoot && result.exitStatus == -1 && !m_environment.probes.exists(command.program)) {
        fail(HelperInstaller::pkexecMissingText());
        co_return;
    }

    setStatus(detect());
    if (result.exitStatus == 0 && m_status.toolsPresent()) {
        finish();
        co_return;
    }
    const QString failed = extras.isEmpty()
                               ? kWireGuardFailedText
                               : SetupText::listed(extras)
                                     + (extras.size() == 1 ? QStringLiteral(" ließ sich nicht installieren.")
                                                           : QStringLiteral(" ließen sich nicht installieren."));
    const QString failure = failed + QLatin1Char('\n') + outputTail(result.output);
    fail(reachedNoMirror(result.output) ? kNoMirrorText + QLatin1Char('\n') + failure : failure);
}
