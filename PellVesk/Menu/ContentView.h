#pragma once

#include "Tunnel.h"
#include "support/SupportManager.h"
#include "update/UpdateManager.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class BusyIndicator;
class ErrorBanner;
class LayoutHold;
class MenuFooter;
class MenuHeader;
class SupportBadge;
class UpdateBadge;
class TunnelList;
class TunnelListScroll;
class TunnelManager;

// The tray's menu while the helper is installed: the header with the brand
// and version, one row per tunnel (or a spinner while the list is rebuilt, or
// the empty state), the foreign tunnels, the error banner, the toolbar and the
// bottom bar with the login switch and the quit menu. It keeps nothing of its
// own: everything is redrawn from the manager whenever it publishes a change,
// and every action goes through one of its operations. The header, the list
// and the footer are pieces of their own; this places them and decides what
// the middle shows and when the layout may change.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // support: the support desk whose badge and window the menu offers;
    // updates: the updater whose badge and window it offers.
    explicit ContentView(TunnelManager* tunnelManager, QWidget* parent = nullptr,
                         SupportManager* support = SupportManager::shared(),
                         UpdateManager* updates = UpdateManager::shared());
    ~ContentView() override;

    TunnelManager* tunnelManager() const;
    SupportManager* support() const { return m_support; }
    UpdateManager* updates() const { return m_updates; }

    // The rows of the manager's list with, and without, a configuration file.
    QList<Tunnel> managedTunnels() const;
    QList<Tunnel> foreignTunnels() const;

    // Deletes the tunnel of this copy: an active one is brought down first
    // (in a task; this returns at once), an inactive one is deleted now. The
    // copy decides, not the current row. A row without a configuration file
    // is torn down instead. (The design calls it "delete".)
    void deleteTunnel(const Tunnel& tunnel);
    // Brings every active tunnel of the folder down, one after the other,
    // then asks to quit. The stored state is left alone, so the tunnels come
    // up again at the next start.
    void closeTunnelsAndQuit();
    // Asks to quit at once; the helper keeps the tunnels up.
    void quitKeepingTunnels();

    // The pieces, for the panel and for tests.
    MenuHeader* header() const { return m_header; }
    // The strip under the header with the kit's badges; shown while one of
    // them has something to say.
    QWidget* badgeRow() const { return m_badgeRow; }
    SupportBadge* supportBadge() const { return m_supportBadge; }
    UpdateBadge* updateBadge() const { return m_updateBadge; }
    TunnelList* tunnelList() const { return m_list; }
    // The list's scroll area: as tall as the list, or as the panel's screen allows.
    TunnelListScroll* tunnelListScroll() const { return m_listScroll; }
    QWidget* emptyState() const { return m_emptyState; }
    BusyIndicator* loadingIndicator() const { return m_loading; }
    ErrorBanner* errorBanner() const { return m_banner; }
    MenuFooter* footer() const { return m_footer; }
    // Holds back what would move the rows under a pointer that is busy on
    // the panel.
    LayoutHold* layoutHold() const { return m_hold; }

signals:
    // The application is asked to terminate.
    void terminateRequested();
    // The import's file dialog has closed and its result (new rows, the
    // banner's refusals) is in the manager.
    void importFinished();

private:
    QWidget* makeBadgeRow();
    void updateBadgeRow();
    QWidget* makeEmptyState();
    void updateMiddle();
    void updateRows();
    void updateBanner();
    void startToggle(const Tunnel& tunnel);

    QPointer<TunnelManager> m_tunnelManager;
    QPointer<SupportManager> m_support;
    QPointer<UpdateManager> m_updates;

    MenuHeader* m_header = nullptr;
    QWidget* m_badgeRow = nullptr;
    SupportBadge* m_supportBadge = nullptr;
    UpdateBadge* m_updateBadge = nullptr;
    TunnelList* m_list = nullptr;
    TunnelListScroll* m_listScroll = nullptr;
    QWidget* m_loadingArea = nullptr;
    BusyIndicator* m_loading = nullptr;
    QWidget* m_emptyState = nullptr;
    ErrorBanner* m_banner = nullptr;
    MenuFooter* m_footer = nullptr;
    LayoutHold* m_hold = nullptr;

    // The rows came, went or moved in the last updateRows().
    bool m_rowsMoved = true;
    // The tunnel whose switch had the keyboard while a reload's spinner
    // stood in for the rows, and whether its ring showed.
    QString m_parkedFocus;
    bool m_parkedRing = false;
};
