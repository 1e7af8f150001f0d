#pragma once

#include "Tunnel.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class PlainButton;
class QCheckBox;
class QHBoxLayout;
class QMenu;
class SupportManager;
class TunnelManager;
class UpdateManager;

// The bottom of the menu: the toolbar (import, the delete menu, refresh), a
// divider and the bottom bar (the login switch, the setup assistant, updates,
// support and the quit menu). It follows the manager's tunnels (the delete
// menu) and its login setting; what ends or deletes something it leaves to
// the menu (the signals).
class MenuFooter : public QWidget {
    Q_OBJECT
public:
    // width: the panel's width, which the bottom bar must keep to.
    MenuFooter(TunnelManager* tunnelManager, SupportManager* support, UpdateManager* updates, int width,
               QWidget* parent = nullptr);

    PlainButton* importButton() const { return m_import; }
    PlainButton* deleteMenuButton() const { return m_deleteButton; }
    QMenu* deleteMenu() const { return m_deleteMenu; }
    PlainButton* refreshButton() const { return m_refresh; }
    QCheckBox* loginCheckBox() const { return m_login; }
    PlainButton* setupButton() const { return m_setup; }
    PlainButton* updatesButton() const { return m_updatesButton; }
    PlainButton* supportButton() const { return m_supportButton; }
    PlainButton* quitMenuButton() const { return m_quitButton; }
    QMenu* quitMenu() const { return m_quitMenu; }

signals:
    // A delete menu entry was chosen, for this row as it is now.
    void deleteChosen(const Tunnel& tunnel);
    void closeTunnelsAndQuitChosen();
    void quitKeepingTunnelsChosen();
    // The import's file dialog has closed and its result is in the manager.
    void importFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateDeleteMenu();
    void updateLogin();
    void fitBottomBar();

    QPointer<TunnelManager> m_tunnelManager;
    QPointer<SupportManager> m_support;
    QPointer<UpdateManager> m_updates;
    int m_width;

    PlainButton* m_import = nullptr;
    PlainButton* m_deleteButton = nullptr;
    QMenu* m_deleteMenu = nullptr;
    PlainButton* m_refresh = nullptr;
    QHBoxLayout* m_bottomBar = nullptr;
    QCheckBox* m_login = nullptr;
    PlainButton* m_setup = nullptr;
    PlainButton* m_updatesButton = nullptr;
    PlainButton* m_supportButton = nullptr;
    PlainButton* m_quitButton = nullptr;
    QMenu* m_quitMenu = nullptr;

    // What the delete menu was last built from.
    bool m_deleteMenuBuilt = false;
    QStringList m_deleteMenuIds;
    qint64 m_deleteMenuTone = 0;
};
