#pragma once

#include "DependencyStatus.h"
#include "SetupProgress.h"
#include "Tunnel.h"

#include <QWidget>

class Check;
class Row;
class SetupModel;
class ToggleSwitch;
class TunnelManager;

// The page of the last step: what is in place (tools, helper, tunnels), the
// switch that starts PellVesk at login, and where to find everything later.
class DoneStep : public QWidget {
    Q_OBJECT
public:
    DoneStep(SetupModel* model, TunnelManager* tunnelManager, QWidget* parent = nullptr);

    static QString toolsSubtitle(const DependencyStatus& status);
    static QString helperSubtitle(SetupProgress::Helper helper);
    static QString tunnelsSubtitle(int managedCount);
    static QString headerText();
    static QString footnoteText();
    static QString loginSubtitle();

    // What is on show, for tests.
    Row* toolsRow() const { return m_toolsRow; }
    Row* helperRow() const { return m_helperRow; }
    Row* tunnelsRow() const { return m_tunnelsRow; }
    Row* loginRow() const { return m_loginRow; }
    Check* toolsCheck() const { return m_toolsCheck; }
    Check* helperCheck() const { return m_helperCheck; }
    Check* tunnelsCheck() const { return m_tunnelsCheck; }
    ToggleSwitch* loginSwitch() const { return m_login; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    SetupModel* m_model;
    TunnelManager* m_tunnelManager;
    Row* m_toolsRow;
    Row* m_helperRow;
    Row* m_tunnelsRow;
    Row* m_loginRow;
    Check* m_toolsCheck;
    Check* m_helperCheck;
    Check* m_tunnelsCheck;
    ToggleSwitch* m_login;
};
