#pragma once

#include "DependencyStatus.h"
#include "SetupProgress.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class Check;
class ErrorNote;
class Row;
class ActionButton;
class IconLabel;
class SetupModel;
class TunnelManager;

// The page of the step "helper": why the helper is needed, whether it is
// installed, and the button that installs it through the tunnel manager.
class HelperStep : public QWidget {
    Q_OBJECT
public:
    HelperStep(SetupModel* model, TunnelManager* tunnelManager, QWidget* parent = nullptr);

    enum class Section { running, installing, installButton };
    static Section section(bool helperInstalled, bool isInstalling);
    static bool showsToolsNote(const DependencyStatus& status);
    static QString rowSubtitle(SetupProgress::Helper helper);
    // Why the page offers the installation although a helper runs.
    static QString otherAccountNoteText();
    // A helper that was installed and stopped: what the row and the button say.
    static QString installButtonTitle(bool helperStopped);
    static QString headerText();
    static QString toolsNoteText();
    // The note for what is missing: the WireGuard tools, or only the firewall tool.
    static QString toolsNoteText(const DependencyStatus& status);
    static QString fullRouteNoteText();
    static QString dnsNoteText();
    static QString extrasNoteText();
    static QString fallbackErrorText();

    bool isInstalling() const { return m_isInstalling; }
    std::optional<QString> error() const { return m_error; }
    // The button's action.
    void installHelper();

    // What is on show, for tests.
    Section shownSection() const { return section(m_helperInstalled, m_isInstalling); }
    Row* helperRow() const { return m_row; }
    Check* helperCheck() const { return m_check; }
    ActionButton* installButton() const { return m_install; }
    QWidget* progressRow() const { return m_progress; }
    QWidget* runningLabel() const;
    ErrorNote* toolsNote() const { return m_toolsNote; }
    ErrorNote* otherAccountNote() const { return m_otherAccountNote; }
    ErrorNote* errorNote() const { return m_errorNote; }

private:
    QCoro::Task<> runInstallation();
    void refresh();

    SetupModel* m_model;
    TunnelManager* m_tunnelManager;
    bool m_isInstalling = false;
    std::optional<QString> m_error;
    bool m_helperInstalled = false;

    Row* m_row;
    Check* m_check;
    ErrorNote* m_toolsNote;
    ErrorNote* m_otherAccountNote;
    IconLabel* m_running;
    QWidget* m_progress;
    ActionButton* m_install;
    ErrorNote* m_errorNote;
};
