#include "ContentView.h"

#include "AppVersion.h"
#include "BusyIndicator.h"
#include "CheckBox.h"
#include "Divider.h"
#include "ErrorBanner.h"
#include "FocusOrder.h"
#include "ForeignTunnelRow.h"
#include "LayoutHold.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"
#include "Pasteboard.h"
#include "PlainButton.h"
#include "SetupWizard.h"
#include "SymbolLabel.h"
#include "Symbols.h"
#include "ToneLabel.h"
#include "TunnelListScroll.h"
#include "TunnelManager.h"
#include "TunnelRow.h"
#include "VeskApp.h"
#include "VeskSlogan.h"
#include "VeskSloganLabel.h"
#include "VeskVersionTag.h"
#include "VeskWordmark.h"
#include "support/SupportBadge.h"
#include "support/SupportWindow.h"
#include "update/UpdateBadge.h"
#include "update/UpdateWindow.h"

#include <QPointer>
#include <QCheckBox>
#include <QEvent>
#include <QCoreApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

namespace {

constexpr int panelWidth = 420;
constexpr int headerSpacing = 8;
// The maker, as the header names it.
const char* const makerName = "Quenlaris";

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

// Takes every item out of a layout without deleting the widgets.
void clearLayout(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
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

    m_header = makeHeader();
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

    m_listArea = new QWidget(this);
    m_listArea->setObjectName(QStringLiteral("tunnelList"));
    auto* list = new QVBoxLayout(m_listArea);
    list->setContentsMargins(0, 6, 0, 6);
    list->setSpacing(2);
    m_managedLayout = new QVBoxLayout;
    m_managedLayout->setContentsMargins(0, 0, 0, 0);
    m_managedLayout->setSpacing(2);
    list->addLayout(m_managedLayout);

    m_foreignSection = new QWidget(m_listArea);
    m_foreignSection->setObjectName(QStringLiteral("foreignSection"));
    auto* foreign = new QVBoxLayout(m_foreignSection);
    foreign->setContentsMargins(0, 0, 0, 0);
    foreign->setSpacing(2);
    auto* dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(0, 4, 0, 4);
    dividerBox->addWidget(new Divider(m_foreignSection));
    foreign->addLayout(dividerBox);
    auto* sectionHeader = new QHBoxLayout;
    sectionHeader->setContentsMargins(14, 0, 14, 0);
    auto* sectionTitle = new ToneLabel(QStringLiteral("Fremde Tunnel"), Tone::Secondary, m_foreignSection);
    sectionTitle->setFont(PaletteStyle::font(TextStyle::Caption));
    sectionHeader->addWidget(sectionTitle);
    sectionHeader->addStretch(1);
    foreign->addLayout(sectionHeader);
    m_foreignLayout = new QVBoxLayout;
    m_foreignLayout->setContentsMargins(0, 0, 0, 0);
    m_foreignLayout->setSpacing(2);
    foreign->addLayout(m_foreignLayout);
    list->addWidget(m_foreignSection);
    // Rows keep their heights whatever the scroll area gives the list.
    list->addStretch(1);
    m_listScroll = new TunnelListScroll(m_listArea, this);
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
    column->addWidget(makeFooter());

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
            updateDeleteMenu();
        });
        connect(m_tunnelManager, &TunnelManager::isLoadingChanged, this, &ContentView::updateMiddle);
        connect(m_tunnelManager, &TunnelManager::errorMessageChanged, this, &ContentView::updateBanner);
        connect(m_tunnelManager, &TunnelManager::startAtLoginChanged, this, &ContentView::updateLogin);
    }
    updateRows();
    updateMiddle();
    updateDeleteMenu();
    updateBanner();
    updateLogin();
    updateBadgeRow();
    FocusOrder::followLayout(this);
}

ContentView::~ContentView() = default;

QWidget* ContentView::makeHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(headerSpacing);

    // Fixed: the header's shield does not follow the tunnels' state.
    auto* shield = new SymbolLabel(QStringLiteral("lock.shield.fill"), 18, Tone::Accent, header);
    row->addWidget(shield, 0, Qt::AlignVCenter);

    row->addWidget(new VeskWordmark(VeskApp::pell, 18, header), 0, Qt::AlignVCenter);

    auto* slogan = new VeskSloganLabel(header);
    m_slogan = slogan;
    slogan->setObjectName(QStringLiteral("slogan"));
    slogan->setFont(PaletteStyle::systemFont(11));
    slogan->setSecondary(true);
    slogan->setToolTip(veskSloganText());
    slogan->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(slogan, 0, Qt::AlignVCenter);

    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* version = versionTag(appVersionString(), header);
    version->setObjectName(QStringLiteral("version"));
    row->addWidget(version, 0, Qt::AlignVCenter);

    auto* maker = new ToneLabel(QString::fromUtf8(makerName), Tone::Secondary, header);
    m_maker = maker;
    maker->setObjectName(QStringLiteral("maker"));
    maker->setFont(PaletteStyle::font(TextStyle::Caption));
    maker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(maker, 0, Qt::AlignVCenter);
    return header;
}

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

QWidget* ContentView::makeFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(6);

    // Toolbar: import, delete menu, refresh.
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    const QFont body = PaletteStyle::font(TextStyle::Body);

    m_import = new PlainButton(QStringLiteral("Importieren"), footer);
    m_import->setObjectName(QStringLiteral("import"));
    m_import->setFont(body);
    m_import->setSymbol(QStringLiteral("plus"), 13);
    m_import->setHoverHighlight(true);
    connect(m_import, &QAbstractButton::clicked, this, [this] {
        if (!m_tunnelManager)
            return;
        // The file dialog runs its own loop in here; the panel may well have
        // closed meanwhile, having lost the focus to it.
        QPointer<ContentView> self(this);
        m_tunnelManager->importConfig();
        if (self)
            emit importFinished();
    });
    toolbar->addWidget(m_import);

    m_deleteButton = new PlainButton(QStringLiteral("Löschen"), footer);
    m_deleteButton->setObjectName(QStringLiteral("delete"));
    m_deleteButton->setFont(body);
    m_deleteButton->setSymbol(QStringLiteral("trash"), 13);
    m_deleteButton->setHoverHighlight(true);
    m_deleteMenu = new QMenu(m_deleteButton);
    m_deleteMenu->setObjectName(QStringLiteral("deleteMenu"));
    m_deleteButton->setMenu(m_deleteMenu);
    toolbar->addWidget(m_deleteButton);

    toolbar->addStretch(1);

    m_refresh = new PlainButton(QString(), footer);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), 14);
    m_refresh->setHoverHighlight(true);
    m_refresh->setToolTip(QStringLiteral("Aktualisieren"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (m_tunnelManager)
            m_tunnelManager->refresh();
    });
    toolbar->addWidget(m_refresh);
    column->addLayout(toolbar);

    column->addWidget(new Divider(footer));

    // Bottom bar: login switch, quit menu.
    auto* bottom = new QHBoxLayout;
    m_bottomBar = bottom;
    bottom->setSpacing(8);
    const QFont caption = PaletteStyle::font(TextStyle::Caption);

    m_login = new CheckBox(QStringLiteral("Beim Login starten"), footer);
    m_login->setObjectName(QStringLiteral("startAtLogin"));
    m_login->setFont(caption);
    connect(m_login, &QCheckBox::clicked, this, [this](bool on) {
        if (m_tunnelManager)
            m_tunnelManager->setStartAtLogin(on);
        updateLogin();
    });
    bottom->addWidget(m_login);
    bottom->addStretch(1);

    // The setup assistant, at the page its own rule chooses.
    auto* setupAssistant = new PlainButton(QStringLiteral("Einrichtung …"), footer);
    setupAssistant->setObjectName(QStringLiteral("setupAssistant"));
    setupAssistant->setFont(caption);
    setupAssistant->setHoverHighlight(true);
    connect(setupAssistant, &QAbstractButton::clicked, this, [] { SetupWizard::show(std::nullopt, false); });
    bottom->addWidget(setupAssistant);

    m_updatesButton = new PlainButton(QStringLiteral("Updates …"), footer);
    m_updatesButton->setObjectName(QStringLiteral("updates"));
    m_updatesButton->setFont(caption);
    m_updatesButton->setHoverHighlight(true);
    if (m_updates)
        openUpdateWindowOnRequest(*m_updates);
    connect(m_updatesButton, &QAbstractButton::clicked, this, [this] {
        if (m_updates)
            m_updates->requestWindow();
    });
    bottom->addWidget(m_updatesButton);

    m_supportButton = new PlainButton(QStringLiteral("Support …"), footer);
    m_supportButton->setObjectName(QStringLiteral("support"));
    m_supportButton->setFont(caption);
    m_supportButton->setHoverHighlight(true);
    m_supportButton->setToolTip(
        QStringLiteral("Wunsch, Rückmeldung oder Fehler an den Entwickler – mit Verlauf und Antworten"));
    if (m_support)
        openSupportWindowOnRequest(m_support);
    connect(m_supportButton, &QAbstractButton::clicked, this, [this] {
        if (m_support)
            m_support->requestWindow(std::nullopt, QString(), QString());
    });
    bottom->addWidget(m_supportButton);

    m_quitButton = new PlainButton(QStringLiteral("Beenden"), footer);
    m_quitButton->setObjectName(QStringLiteral("quit"));
    m_quitButton->setFont(caption);
    m_quitButton->setHoverHighlight(true);
    m_quitMenu = new QMenu(m_quitButton);
    m_quitMenu->setObjectName(QStringLiteral("quitMenu"));
    connect(m_quitMenu->addAction(Mnemonics::escaped(QStringLiteral("Tunnel schließen & Beenden"))),
            &QAction::triggered, this, &ContentView::closeTunnelsAndQuit);
    connect(m_quitMenu->addAction(Mnemonics::escaped(QStringLiteral("Beenden (Tunnel offen lassen)"))),
            &QAction::triggered, this, &ContentView::quitKeepingTunnels);
    m_quitButton->setMenu(m_quitMenu);
    bottom->addWidget(m_quitButton);
    column->addLayout(bottom);
    return footer;
}

void ContentView::showEvent(QShowEvent* event)
{
    fitHeader();
    fitBottomBar();
    QWidget::showEvent(event);
}

void ContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange) {
        fitHeader();
        fitBottomBar();
    }
}

// The header's pieces keep their ideal sizes, which on most desktops fit the
// panel's width. A wide system font (DejaVu Sans, say) can make them too wide
// by a few dozen pixels: then the slogan and the maker caption are set a
// little narrower (never cut, never wrapped), as far as that takes.
void ContentView::fitHeader()
{
    if (!m_slogan || !m_maker)
        return;
    const QFont sloganFont = PaletteStyle::systemFont(11);
    const QFont makerFont = PaletteStyle::font(TextStyle::Caption);
    m_slogan->setFont(sloganFont);
    m_maker->setFont(makerFont);
    const QMargins margins = m_header->layout()->contentsMargins();
    int needed = margins.left() + margins.right();
    int items = 0;
    for (const QWidget* w : m_header->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisibleTo(m_header)) {
            needed += w->sizeHint().width();
            ++items;
        }
    }
    needed += 4 + items * headerSpacing;  // the spacer, and the gaps around it
    const int over = needed - panelWidth;
    if (over <= 0)
        return;
    const int flexible = m_slogan->sizeHint().width() + m_maker->sizeHint().width();
    const int stretch = std::clamp(100 * (flexible - over) / flexible - 1, 72, 99);
    QFont narrowSlogan = sloganFont;
    narrowSlogan.setStretch(stretch);
    QFont narrowMaker = makerFont;
    narrowMaker.setStretch(stretch);
    m_slogan->setFont(narrowSlogan);
    m_maker->setFont(narrowMaker);
}

// The bottom bar's captions (the login switch, "Einrichtung …", "Updates …",
// "Support …", "Beenden") fit the panel's width on most desktops; with a wide
// system font they are set a little narrower, as the header's are, rather
// than cut.
void ContentView::fitBottomBar()
{
    if (!m_bottomBar)
        return;
    const QFont caption = PaletteStyle::font(TextStyle::Caption);
    QList<QWidget*> items;
    for (int i = 0; i < m_bottomBar->count(); ++i) {
        if (QWidget* w = m_bottomBar->itemAt(i)->widget()) {
            w->setFont(caption);
            if (!w->isHidden())
                items.append(w);
        }
    }
    const QMargins margins = m_bottomBar->parentWidget()->layout()->contentsMargins();
    const int fixed = margins.left() + margins.right() + int(items.size()) * m_bottomBar->spacing();
    const auto flexible = [&items] {
        int sum = 0;
        for (const QWidget* w : items)
            sum += w->sizeHint().width();
        return sum;
    };
    const int ideal = flexible();
    const int over = fixed + ideal - panelWidth;
    if (over <= 0 || ideal <= 0)
        return;
    // A narrower font does not narrow every text by its stretch exactly (the
    // glyphs are rounded to whole pixels): set narrower still until it fits.
    QFont narrow = caption;
    for (int stretch = std::clamp(100 * (ideal - over) / ideal - 1, 72, 99);; stretch -= 2) {
        narrow.setStretch(std::max(stretch, 72));
        for (QWidget* w : items)
            w->setFont(narrow);
        if (stretch <= 72 || fixed + flexible() <= panelWidth)
            break;
    }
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

QList<TunnelRow*> ContentView::tunnelRows() const
{
    return m_rows;
}

QList<ForeignTunnelRow*> ContentView::foreignRows() const
{
    return m_foreignRows;
}

namespace {

bool heightHeld(const TunnelRow* row)
{
    return row->heightHeld();
}

bool heightHeld(const ForeignTunnelRow*)
{
    return false;
}

void showHeld(TunnelRow* row, const Tunnel& t)
{
    row->setTunnel(t, true);
}

void showHeld(ForeignTunnelRow* row, const Tunnel& t)
{
    row->setTunnel(t);
}

// Brings `rows` in line with `tunnels`: rows are kept by id (so a menu open
// on a row, or the keyboard on its switch, survives a poll), new ones made,
// stale ones dropped; the layout then holds them in list order. Only a row
// whose tunnel changed is told, and the layout is only rebuilt when rows
// came, went or moved: a poll that changes a counter touches that one row and
// lays out nothing else. Answers whether the rows came, went or moved.
template <typename Row, typename Make>
bool reconcile(QList<Row*>& rows, const QList<Tunnel>& tunnels, QVBoxLayout* layout, Make make)
{
    QList<Row*> old = rows;
    QList<Row*> next;
    for (const Tunnel& t : tunnels) {
        Row* reuse = nullptr;
        for (Row* candidate : old) {
            if (candidate->tunnel().id == t.id) {
                reuse = candidate;
                break;
            }
        }
        if (reuse) {
            old.removeOne(reuse);
            if (!(reuse->tunnel() == t) || heightHeld(reuse))
                reuse->setTunnel(t);
            LayoutHold::setShown(reuse, true, false);
        } else {
            reuse = make(t);
        }
        next.append(reuse);
    }
    if (next == rows)
        return false;
    clearLayout(layout);
    for (Row* stale : old) {
        stale->hide();
        stale->deleteLater();
    }
    for (Row* row : next) {
        layout->addWidget(row);
        row->show();
    }
    rows = next;
    return true;
}

// The same while the layout is held: every row stays where it is and as tall
// as it is. A row still listed shows its tunnel now; one whose tunnel went is
// left blank in its place; new rows wait.
template <typename Row>
void updateInPlace(const QList<Row*>& rows, const QList<Tunnel>& tunnels)
{
    for (Row* row : rows) {
        const Tunnel* listed = nullptr;
        for (const Tunnel& t : tunnels) {
            if (t.id == row->tunnel().id) {
                listed = &t;
                break;
            }
        }
        if (!listed) {
            LayoutHold::setShown(row, false, true);
            continue;
        }
        if (!(row->tunnel() == *listed))
            showHeld(row, *listed);
        LayoutHold::setShown(row, true, false);
    }
}

}  // namespace

void ContentView::updateRows()
{
    if (m_hold->isHolding()) {
        updateInPlace(m_rows, managedTunnels());
        updateInPlace(m_foreignRows, foreignTunnels());
        return;
    }
    m_rowsMoved = reconcile(m_rows, managedTunnels(), m_managedLayout, [this](const Tunnel& t) {
        auto* row = new TunnelRow(t, m_listArea);
        connect(row, &TunnelRow::toggleRequested, this, &ContentView::startToggle);
        connect(row, &TunnelRow::deleteRequested, this, &ContentView::deleteTunnel);
        connect(row, &TunnelRow::copyRequested, this, [](const QString& text) { copyToPasteboard(text); });
        return row;
    });
    const QList<Tunnel> foreign = foreignTunnels();
    m_rowsMoved |= reconcile(m_foreignRows, foreign, m_foreignLayout, [this](const Tunnel& t) {
        auto* row = new ForeignTunnelRow(t, m_foreignSection);
        connect(row, &ForeignTunnelRow::teardownRequested, this, [this](const Tunnel& copy) {
            if (m_tunnelManager)
                m_tunnelManager->teardown(copy);
        });
        return row;
    });
    m_foreignSection->setVisible(!foreign.isEmpty());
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
        for (TunnelRow* row : m_rows) {
            if (row->holdsFocus()) {
                m_parkedFocus = row->tunnel().id;
                m_parkedRing = row->focusRing();
                setFocus(Qt::OtherFocusReason);
            }
        }
    }
    m_loadingArea->setVisible(loading);
    m_listScroll->setVisible(showList);
    m_emptyState->setVisible(!loading && !hasRows);
    if (showList && !m_parkedFocus.isEmpty()) {
        if (hasFocus()) {
            for (TunnelRow* row : m_rows)
                if (row->tunnel().id == m_parkedFocus)
                    row->takeFocus(m_parkedRing);
        }
        m_parkedFocus.clear();
    }
    // New rows stand at their places, at their heights, as soon as they show.
    // (A row whose height changes in place is settled by the list itself.)
    if (m_rowsMoved || shownBefore != m_listScroll->isVisible())
        m_listScroll->settle();
    m_rowsMoved = false;
}

void ContentView::updateDeleteMenu()
{
    const QList<Tunnel> all = m_tunnelManager ? m_tunnelManager->tunnels() : QList<Tunnel>{};
    QStringList ids;
    ids.reserve(all.size());
    for (const Tunnel& t : all)
        ids.append(t.id);
    // Rebuilt only when its entries would differ: an entry holds only its
    // tunnel's name and deletes the row as it is when chosen, so the counters
    // a poll changes leave the menu as it is.
    if (m_deleteMenuBuilt && ids == m_deleteMenuIds && m_deleteMenuTone == palette().cacheKey())
        return;
    m_deleteMenuBuilt = true;
    m_deleteMenuIds = ids;
    m_deleteMenuTone = palette().cacheKey();
    m_deleteMenu->clear();
    const QPixmap trash =
        Symbols::pixmap(QStringLiteral("trash"), 16, PaletteStyle::color(Tone::Red, palette()), devicePixelRatioF());
    for (const QString& id : ids) {
        QAction* entry = m_deleteMenu->addAction(trash, Mnemonics::escaped(id));
        entry->setData(id);
        connect(entry, &QAction::triggered, this, [this, id] {
            if (!m_tunnelManager)
                return;
            for (const Tunnel& t : m_tunnelManager->tunnels()) {
                if (t.id == id) {
                    deleteTunnel(t);
                    return;
                }
            }
        });
    }
    m_deleteButton->setEnabled(!ids.isEmpty());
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

void ContentView::updateLogin()
{
    const QSignalBlocker quiet(m_login);
    m_login->setChecked(m_tunnelManager && m_tunnelManager->startAtLogin());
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
