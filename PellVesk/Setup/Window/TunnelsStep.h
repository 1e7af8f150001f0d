#pragma once

#include "NewTunnelForm.h"
#include "Tunnel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class Box;
class ErrorNote;
class NewTunnelForm;
class QVBoxLayout;
class ActionButton;
class SetupModel;
class TunnelManager;

// The page of the step "tunnels": import configuration files or write a new
// tunnel in the form below the buttons, then the tunnels of the configuration
// folder and the manager's current error message.
class TunnelsStep : public QWidget {
    Q_OBJECT
public:
    // The model, when given, tells the form whether a firewall tool is there.
    explicit TunnelsStep(TunnelManager* tunnelManager, bool showsNewTunnel = false, QWidget* parent = nullptr,
                         SetupModel* model = nullptr);

    // The rows of the configuration folder, in the manager's order.
    static QList<Tunnel> managedTunnels(const QList<Tunnel>& tunnels);
    static QString addressSubtitle(const Tunnel& tunnel);
    static QString newTunnelSymbol(bool showsNewTunnel);
    static QString emptySubtitle();
    static QString headerText();

    bool showsNewTunnel() const { return m_showsNewTunnel; }
    // The new-tunnel button's action: folds the form open or shut.
    void toggleNewTunnel();

    // What is on show, for tests.
    NewTunnelForm* form() const { return m_form; }
    Box* list() const { return m_list; }
    ErrorNote* errorNote() const { return m_errorNote; }
    ActionButton* importButton() const { return m_import; }
    ActionButton* newTunnelButton() const { return m_newTunnel; }

private:
    void rebuildList();
    void refreshError();
    void setShowsNewTunnel(bool shows);
    void refreshFormNote();

    TunnelManager* m_tunnelManager;
    QPointer<SetupModel> m_model;
    bool m_showsNewTunnel = false;
    QVBoxLayout* m_layout;
    ActionButton* m_import;
    ActionButton* m_newTunnel;
    QPointer<NewTunnelForm> m_form;
    Box* m_list = nullptr;
    ErrorNote* m_errorNote;
};
