#pragma once

#include "DependencyStatus.h"
#include "InstallationRun.h"
#include "ErrorReporter/ReportedError.h"
#include "SetupEnvironment.h"
#include "SetupPhase.h"
#include "SetupStep.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The setup assistant's model: the page on show, the tools found, and the
// installation run that brings the WireGuard tools onto the machine.
// Lives on the GUI thread.
class SetupModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(SetupStep step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(bool onboarding READ onboarding WRITE setOnboarding NOTIFY onboardingChanged)
    Q_PROPERTY(DependencyStatus status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(SetupPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString activity READ activity NOTIFY activityChanged)

public:
    using Phase = SetupPhase;

    explicit SetupModel(SetupEnvironment environment = SetupEnvironment::system(), QObject* parent = nullptr);

    // The one model of the application, made on first use.
    static SetupModel* shared();

    SetupStep step() const { return m_step; }
    void setStep(SetupStep step);
    bool onboarding() const { return m_onboarding; }
    void setOnboarding(bool onboarding);
    DependencyStatus status() const { return m_status; }
    void setStatus(const DependencyStatus& status);
    Phase phase() const { return m_phase; }
    QString activity() const { return m_activity; }
    // Whether a run's handle is held (set by a start, cleared by its end or a cancel).
    bool hasInstallTask() const { return m_installTask.has_value(); }

    // The run itself; started through startInstallation(). Never fails: every
    // failure ends in phase().
    QCoro::Task<> runInstallation();
    // Does nothing while a run is busy; otherwise starts a new run.
    void startInstallation();
    // Asks the run to stop and shows idle at once; a child program the run
    // waits for runs to its end.
    void cancelInstallation();
    void fail(const QString& message);
    // The line callback for a program's output; callable from any thread.
    void showOutputLine(const QString& line);
    void refreshStatus();
    // A failed run's message belongs to the opening of the assistant it
    // happened in: a new opening starts without it (a running run is kept).
    void forgetFailure();

    struct HomebrewDownload {
        std::optional<QString> file;  // the package in the temporary folder
        ReportedError error;          // when file is absent
    };
    // Fetches the installer package of Homebrew's latest release. The error
    // domain for the two failures of its own is "URLError". A run on Linux
    // never needs it: the tools come from apt-get there.
    QCoro::Task<HomebrewDownload> downloadHomebrewInstaller();
    static constexpr qint64 resourceUnavailableCode = -1008;
    static constexpr qint64 badServerResponseCode = -1011;

signals:
    void stepChanged();
    void onboardingChanged();
    void statusChanged();
    void phaseChanged();
    void activityChanged();

private:
    struct InstallTask {
        std::shared_ptr<InstallationRun> run;
        std::optional<QCoro::Task<>> task;
    };

    void setPhase(const Phase& phase);
    void setActivity(const QString& activity);
    void finish();
    DependencyStatus detect() const;
    // Only the run whose handle is held may touch the model: a cancelled or
    // replaced run ends quietly whenever it wakes up.
    bool isCurrentRun(quint64 runId) const;
    Shell::LineCallback outputLineCallback(quint64 runId);

    SetupEnvironment m_environment;
    SetupStep m_step = SetupStep::wireguard;
    bool m_onboarding = false;
    DependencyStatus m_status;
    Phase m_phase = Phase::idle();
    QString m_activity;
    std::optional<InstallTask> m_installTask;
};
