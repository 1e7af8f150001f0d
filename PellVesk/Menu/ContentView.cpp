#include "ContentView.h"

#include "BusyIndicator.h"
#include "Divider.h"
#include "ErrorBanner.h"
#include "FocusOrder.h"
#include "LayoutHold.h"
#include "MenuFooter.h"
#include "MenuHeader.h"
#include "PaletteStyle.h"
#include "Pasteboard.h"
#include "PlainButton.h"
#include "SetupWizard.h"
#include "SymbolLabel.h"
#include "ToneLabel.h"
#include "TunnelList.h"
#include "TunnelListScroll.h"
#include "TunnelManager.h"
#include "TunnelRow.h"
#include "support/SupportBadge.h"
#include "update/UpdateBadge.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

namespace {

constexpr int panelWidth = 420;

QCoro::Task<> toggleTask(QPointer<TunnelManager> manager, Tunnel tunnel)
{
    if (!manager)
        co_return;
    QCoro::Task<> toggling = manager->toggle(std::move(tunnel));
    co_await toggling;
}

QCoro::Task<> closeAndQuitTask(QPointer<TunnelManager> manager, QPointer<ContentView> view)
{
    if (manager) {
        QCoro::Task<> closing = manager->deactivateAll();
        co_await closing;
    }
    // Quit whatever the down requests answered.
    if (view)
        emit view->terminateRequested();
    else
        QCoreApplication::quit();
}

}  // namespace

ContentView::ContentView(TunnelManager* tunnelManager, QWidget* parent, SupportManager* support, UpdateManager* updates)
    : QWidget(parent)
    , m_tunnelManager(tunnelManager)
    , m_support(support)
    , m_updates(updates)
{
    setFixedWidth(panelWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new MenuHeader(panelWidth, this);
    column->addWidget(m_header);
    m_badgeRow = makeBadgeRow();
    column->addWidget(m_badgeRow);
    column->addWidget(new Divider(this));

    // The middle: exactly one of spinner, list and empty state is shown.
    m_loadingArea = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(m_loadingArea);
    loadingLayout->setContentsMargins(20, 20, 20, 20);
    m_loading = new BusyIndicator(32, BusyIndicator::Look::Arc, m_loadingArea);
    m_loading->setObjectName(QStringLiteral("loading"));
    loadingLayout->addWidget(m_loading, 0, Qt::AlignHCenter);
    column->addWidget(m_loadingArea);

    m_list = new TunnelList(this);
    connect(m_list, &TunnelList::toggleRequested, this, &ContentView::startToggle);
    connect(m_list, &TunnelList::deleteRequested, this, &ContentView::deleteTunnel);
    connect(m_list, &TunnelList::copyRequested, this, [](const QString& text) { copyToPasteboard(text); });
    connect(m_list, &TunnelList::teardownRequested, this, [this](const Tunnel& copy) {
        if (m_tunnelManager)
            m_tunnelManager->teardown(copy);
    });
    m_listScroll = new TunnelListScroll(m_list, this);
    column->addWidget(m_listScroll);

    m_emptyState = makeEmptyState();
    column->addWidget(m_emptyState);

    m_banner = new ErrorBanner(panelWidth, this);
    connect(m_banner, &ErrorBanner::dismissRequested, this, [this] {
        if (m_tunnelManager)
            m_tunnelManager->clearErrorMessage();
    });
    column->addWidget(m_banner);

    column->addWidget(new Divider(this));
    m_footer = new MenuFooter(m_tunnelManager, m_support, m_updates, panelWidth, this);
    connect(m_footer, &MenuFooter::deleteChosen, this, &ContentView::deleteTunnel);
    connect(m_footer, &MenuFooter::closeTunnelsAndQuitChosen, this, &ContentView::closeTunnelsAndQuit);
    connect(m_footer, &MenuFooter::quitKeepingTunnelsChosen, this, &ContentView::quitKeepingTunnels);
    connect(m_footer, &MenuFooter::importFinished, this, &ContentView::importFinished);
    column->addWidget(m_footer);

    m_hold = new LayoutHold(this, LayoutHold::defaultRestMs);
    // What waited for the pointer takes its place now.
    connect(m_hold, &LayoutHold::released, this, [this] {
        updateRows();
        updateBanner();
        // Everything at its new place at once, not over the next rounds.
        m_rowsMoved = true;
        updateMiddle();
    });

    if (m_tunnelManager) {
        connect(m_tunnelManager, &TunnelManager::tunnelsChanged, this, [this] {
            updateRows();
            updateMiddle();
        });
        connect(m_tunnelManager, &TunnelManager::isLoadingChanged, this, &ContentView::updateMiddle);
        connect(m_tunnelManager, &TunnelManager::errorMessageChanged, this, &ContentView::updateBanner);
    }
    updateRows();
    updateMiddle();
    updateBanner();
    updateBadgeRow();
    FocusOrder::followLayout(this);
}

ContentView::~ContentView() = default;

QWidget* ContentView::makeBadgeRow()
{
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("badgeRow"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(14, 0, 14, 6);
    row->addStretch(1);
    if (m_support) {
        m_supportBadge = new SupportBadge(m_support, strip);
        connect(m_supportBadge, &SupportBadge::hasContentChanged, this, &ContentView::updateBadgeRow);
        row->addWidget(m_supportBadge, 0, Qt::AlignVCenter);
    }
    if (m_updates) {
        m_updateBadge = new UpdateBadge(*m_updates, strip);
        connect(m_updateBadge, &UpdateBadge::contentChanged, this, &ContentView::updateBadgeRow);
        row->addWidget(m_updateBadge, 0, Qt::AlignVCenter);
    }
    return strip;
}

// Shown while a badge has something to show: unread support answers count as
// much as an update (the strip used to follow the update alone and so hid them).
void ContentView::updateBadgeRow()
{
    m_badgeRow->setVisible((m_supportBadge && m_supportBadge->hasContent())
                           || (m_updateBadge && m_updateBadge->hasContent()));
}

QWidget* ContentView::makeEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addWidget(new SymbolLabel(QStringLiteral("folder.badge.plus"), 32, Tone::Secondary, empty), 0,
                      Qt::AlignHCenter);
    auto* text = new ToneLabel(QStringLiteral("Keine Tunnel importiert"), Tone::Secondary, empty);
    text->setFont(PaletteStyle::font(TextStyle::Subheadline));
    column->addWidget(text, 0, Qt::AlignHCenter);
    // The setup assistant at its tunnels page, whatever else is installed.
    auto* importOrCreate = new PlainButton(QStringLiteral("Tunnel importieren oder anlegen …"), empty);
    importOrCreate->setObjectName(QStringLiteral("importOrCreate"));
    importOrCreate->setTone(Tone::Accent);
    importOrCreate->setFont(PaletteStyle::font(TextStyle::Body));
    connect(importOrCreate, &QAbstractButton::clicked, this, [] { SetupWizard::show(SetupStep::tunnels, false); });
    column->addWidget(importOrCreate, 0, Qt::AlignHCenter);
    return empty;
}

QList<Tunnel> ContentView::managedTunnels() const
{
    QList<Tunnel> rows;
    if (m_tunnelManager) {
        for (const Tunnel& t : m_tunnelManager->tunnels())
            if (t.isManaged)
                rows.append(t);
    }
    return rows;
}

QList<Tunnel> ContentView::foreignTunnels() const
{
    QList<Tunnel> rows;
    if (m_tunnelManager) {
        for (const Tunnel& t : m_tunnelManager->tunnels())
            if (!t.isManaged)
                rows.append(t);
    }
    return rows;
}

void ContentView::updateRows()
{
    m_rowsMoved = m_list->setTunnels(managedTunnels(), foreignTunnels(), m_hold->isHolding());
    // Tab follows the rows as they stand, between the header and the footer.
    if (m_rowsMoved)
        FocusOrder::followLayout(this);
}

void ContentView::updateMiddle()
{
    const bool loading = m_tunnelManager && m_tunnelManager->isLoading();
    const bool hasRows = m_tunnelManager && !m_tunnelManager->tunnels().isEmpty();
    const bool showList = !loading && hasRows;
    // Held, the middle stays as it is: a reload's spinner would stand in for
    // the rows for a moment, and the panel's height with it.
    if (m_hold->isHolding()
        && (m_loadingArea->isHidden() == loading || m_listScroll->isHidden() == showList
            || m_emptyState->isHidden() == (!loading && !hasRows)))
        return;
    const bool shownBefore = m_listScroll->isVisible();
    // The keyboard's place on a row outlasts the spinner of a reload.
    if (!showList && !m_listScroll->isHidden()) {
        if (TunnelRow* row = m_list->focusedRow()) {
            m_parkedFocus = row->tunnel().id;
            m_parkedRing = row->focusRing();
            setFocus(Qt::OtherFocusReason);
        }
    }
    m_loadingArea->setVisible(loading);
    m_listScroll->setVisible(showList);
    m_emptyState->setVisible(!loading && !hasRows);
    if (showList && !m_parkedFocus.isEmpty()) {
        if (TunnelRow* row = m_list->row(m_parkedFocus); row && hasFocus())
            row->takeFocus(m_parkedRing);
        m_parkedFocus.clear();
    }
    // New rows stand at their places, at their heights, as soon as they show.
    // (A row whose height changes in place is settled by the list itself.)
    if (m_rowsMoved || shownBefore != m_listScroll->isVisible())
        m_listScroll->settle();
    m_rowsMoved = false;
}

void ContentView::updateBanner()
{
    const auto message = m_tunnelManager ? m_tunnelManager->errorMessage() : std::nullopt;
    if (m_hold->isHolding()) {
        // Held: a banner that goes leaves its room; it comes back in that
        // room with the same message; any other change waits.
        const bool hasRoom = !m_banner->isHidden() || m_banner->sizePolicy().retainSizeWhenHidden();
        if (!message && hasRoom)
            LayoutHold::setShown(m_banner, false, true);
        else if (message && hasRoom && *message == m_banner->message())
            LayoutHold::setShown(m_banner, true, false);
        return;
    }
    if (message)
        m_banner->setMessage(*message);
    LayoutHold::setShown(m_banner, message.has_value(), false);
}

void ContentView::startToggle(const Tunnel& tunnel)
{
    toggleTask(m_tunnelManager, tunnel);
}

void ContentView::deleteTunnel(const Tunnel& tunnel)
{
    if (!m_tunnelManager)
        return;
    // A row without a configuration file has nothing to delete and no file a
    // down request could name: its interface is torn down, as by the row's
    // own button.
    if (!tunnel.isManaged) {
        m_tunnelManager->teardown(tunnel);
        return;
    }
    // remove() brings an active tunnel down in a task of its own first.
    if (tunnel.isActive)
        m_tunnelManager->remove(tunnel);
    else
        m_tunnelManager->deleteTunnel(tunnel);
}

void ContentView::closeTunnelsAndQuit()
{
    closeAndQuitTask(m_tunnelManager, QPointer<ContentView>(this));
}

void ContentView::quitKeepingTunnels()
{
    emit terminateRequested();
}

TunnelManager* ContentView::tunnelManager() const
{
    return m_tunnelManager;
}
