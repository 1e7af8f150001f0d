/*
 * Builds the menu's lower part: a toolbar with import, a delete button whose drop-down has one
 * entry per tunnel, and refresh; then a divider; then a bottom bar with the start-at-login box,
 * setup, updates, support and a quit button with two choices. Clicks go straight to the manager,
 * the setup wizard or the update and support managers, or leave as signals for the owner. The
 * delete menu and the box are redrawn on the manager's tunnelsChanged and startAtLoginChanged, and
 * fitBottomBar narrows the bottom bar's font on show and on font or language changes.
 */
#include "MenuFooter.h"

#include "CheckBox.h"
#include "Divider.h"
#include "Mnemonics.h"
#include "PaletteStyle.h"
#include "PlainButton.h"
#include "SetupWizard.h"
#include "Symbols.h"
#include "TunnelManager.h"
#include "support/SupportManager.h"
#include "support/SupportWindow.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

using PaletteStyle::TextStyle;
using PaletteStyle::Tone;

MenuFooter::MenuFooter(TunnelManager* tunnelManager, SupportManager* support, UpdateManager* updates, int width,
                       QWidget* parent)
    : QWidget(parent)
    , m_tunnelManager(tunnelManager)
    , m_support(support)
    , m_updates(updates)
    , m_width(width)
{
    setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(6);

    // Toolbar: import, delete menu, refresh.
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    const QFont body = PaletteStyle::font(TextStyle::Body);

    m_import = new PlainButton(QStringLiteral("Importieren"), this);
    m_import->setObjectName(QStringLiteral("import"));
    m_import->setFont(body);
    m_import->setSymbol(QStringLiteral("plus"), 13);
    m_import->setHoverHighlight(true);
    // Without a manager, import does nothing and importFinished is not emitted.
    connect(m_import, &QAbstractButton::clicked, this, [this] {
        if (!m_tunnelManager)
            return;
        // The file dialog runs its own loop in here; the panel may well have
        // closed meanwhile, having lost the focus to it.
        QPointer<MenuFooter> self(this);
        m_tunnelManager->importConfig();
        if (self)
            emit importFinished();
    });
    toolbar->addWidget(m_import);

    m_deleteButton = new PlainButton(QStringLiteral("Löschen"), this);
    m_deleteButton->setObjectName(QStringLiteral("delete"));
    m_deleteButton->setFont(body);
    m_deleteButton->setSymbol(QStringLiteral("trash"), 13);
    m_deleteButton->setHoverHighlight(true);
    // Parented to the button, so it lives as long as the button does; updateDeleteMenu fills it.
    m_deleteMenu = new QMenu(m_deleteButton);
    m_deleteMenu->setObjectName(QStringLiteral("deleteMenu"));
    m_deleteButton->setMenu(m_deleteMenu);
    toolbar->addWidget(m_deleteButton);

    toolbar->addStretch(1);

    m_refresh = new PlainButton(QString(), this);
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

    column->addWidget(new Divider(this));

    // Bottom bar: login switch, quit menu.
    auto* bottom = new QHBoxLayout;
    m_bottomBar = bottom;
    bottom->setSpacing(8);
    const QFont caption = PaletteStyle::font(TextStyle::Caption);

    m_login = new CheckBox(QStringLiteral("Beim Login starten"), this);
    m_login->setObjectName(QStringLiteral("startAtLogin"));
    m_login->setFont(caption);
    connect(m_login, &QCheckBox::clicked, this, [this](bool on) {
        if (m_tunnelManager)
            m_tunnelManager->setStartAtLogin(on);
        // After the manager is asked, the box is set back to what the manager reports, so a
        // refused change does not leave it showing the clicked state. Without a manager, it
        // returns to unchecked.
        updateLogin();
    });
    bottom->addWidget(m_login);
    bottom->addStretch(1);

    // The setup assistant, at the page its own rule chooses.
    m_setup = new PlainButton(QStringLiteral("Einrichtung …"), this);
    m_setup->setObjectName(QStringLiteral("setupAssistant"));
    m_setup->setFont(caption);
    m_setup->setHoverHighlight(true);
    connect(m_setup, &QAbstractButton::clicked, this, [] { SetupWizard::show(std::nullopt, false); });
    bottom->addWidget(m_setup);

    m_updatesButton = new PlainButton(QStringLiteral("Updates …"), this);
    m_updatesButton->setObjectName(QStringLiteral("updates"));
    m_updatesButton->setFont(caption);
    m_updatesButton->setHoverHighlight(true);
    // Set up only when an update manager was given; the click below only calls requestWindow().
    if (m_updates)
        openUpdateWindowOnRequest(*m_updates);
    connect(m_updatesButton, &QAbstractButton::clicked, this, [this] {
        if (m_updates)
            m_updates->requestWindow();
    });
    bottom->addWidget(m_updatesButton);

    m_supportButton = new PlainButton(QStringLiteral("Support …"), this);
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

    m_quitButton = new PlainButton(QStringLiteral("Beenden"), this);
    m_quitButton->setObjectName(QStringLiteral("quit"));
    m_quitButton->setFont(caption);
    m_quitButton->setHoverHighlight(true);
    m_quitMenu = new QMenu(m_quitButton);
    m_quitMenu->setObjectName(QStringLiteral("quitMenu"));
    // The caption contains an ampersand, which a QAction would take as a mnemonic marker, so it is
    // passed through Mnemonics::escaped first; tunnel ids in the delete menu get the same
    // treatment.
    connect(m_quitMenu->addAction(Mnemonics::escaped(QStringLiteral("Tunnel schließen & Beenden"))),
            &QAction::triggered, this, &MenuFooter::closeTunnelsAndQuitChosen);
    connect(m_quitMenu->addAction(Mnemonics::escaped(QStringLiteral("Beenden (Tunnel offen lassen)"))),
            &QAction::triggered, this, &MenuFooter::quitKeepingTunnelsChosen);
    m_quitButton->setMenu(m_quitMenu);
    bottom->addWidget(m_quitButton);
    column->addLayout(bottom);

    if (m_tunnelManager) {
        connect(m_tunnelManager, &TunnelManager::tunnelsChanged, this, &MenuFooter::updateDeleteMenu);
        connect(m_tunnelManager, &TunnelManager::startAtLoginChanged, this, &MenuFooter::updateLogin);
    }
    // Run once, so the menu and the box are right before the first signal arrives. With no
    // manager, the menu is empty and the delete button is disabled.
    updateDeleteMenu();
    updateLogin();
}

void MenuFooter::showEvent(QShowEvent* event)
{
    // Fitted before the base handler, so the first frame already uses the narrowed font.
    fitBottomBar();
    QWidget::showEvent(event);
}

void MenuFooter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LanguageChange)
        fitBottomBar();
}

// The bottom bar's captions (the login switch, "Einrichtung …", "Updates …",
// "Support …", "Beenden") fit the panel's width on most desktops; with a wide
// system font they are set a little narrower, as the header's are, rather
// than cut.
void MenuFooter::fitBottomBar()
{
    if (!m_bottomBar)
        return;
    const QFont caption = PaletteStyle::font(TextStyle::Caption);
    QList<QWidget*> items;
    // Every widget in the bar is reset to the plain caption font first, so each pass measures from
    // full width and not from a font an earlier pass narrowed. Hidden widgets are reset but not
    // counted.
    for (int i = 0; i < m_bottomBar->count(); ++i) {
        if (QWidget* w = m_bottomBar->itemAt(i)->widget()) {
            w->setFont(caption);
            if (!w->isHidden())
                items.append(w);
        }
    }
    // The margins are those of the footer's outer column, since the bar is a nested layout.
    // Counting one spacing per widget matches the gaps, because the stretch item adds one more
    // neighbour.
    const QMargins margins = m_bottomBar->parentWidget()->layout()->contentsMargins();
    const int fixed = margins.left() + margins.right() + int(items.size()) * m_bottomBar->spacing();
    const auto flexible = [&items] {
        int sum = 0;
        for (const QWidget* w : items)
            sum += w->sizeHint().width();
        return sum;
    };
    const int ideal = flexible();
    // For example, margins of 14 and 14 with five widgets at 8 spacing give a fixed 68. With an
    // ideal of 300 and a width of 352, `over` is 16, so the bar is narrowed. The ideal <= 0 test
    // also keeps the division below from dividing by zero.
    const int over = fixed + ideal - m_width;
    if (over <= 0 || ideal <= 0)
        return;
    // A narrower font does not narrow every text by its stretch exactly (the
    // glyphs are rounded to whole pixels): set narrower still until it fits.
    QFont narrow = caption;
    // The first try is the stretch that would fit if text scaled exactly, less one: 100 × 284 /
    // 300 = 94, less one is 93. Each pass goes 2 narrower, never below 72, and at 72 the loop
    // stops even if the bar is still too wide.
    for (int stretch = std::clamp(100 * (ideal - over) / ideal - 1, 72, 99);; stretch -= 2) {
        narrow.setStretch(std::max(stretch, 72));
        for (QWidget* w : items)
            w->setFont(narrow);
        if (stretch <= 72 || fixed + flexible() <= m_width)
            break;
    }
}

void MenuFooter::updateDeleteMenu()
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
        // The tunnel is looked up by id when the entry is chosen, so deleteChosen carries its
        // current state; if the tunnel has gone, nothing is emitted.
        connect(entry, &QAction::triggered, this, [this, id] {
            if (!m_tunnelManager)
                return;
            for (const Tunnel& t : m_tunnelManager->tunnels()) {
                if (t.id == id) {
                    emit deleteChosen(t);
                    return;
                }
            }
        });
    }
    // With no tunnels, the button is disabled, so the empty menu cannot be opened.
    m_deleteButton->setEnabled(!ids.isEmpty());
}

void MenuFooter::updateLogin()
{
    // Blocks the box's own signals, so its toggled and state signals do not report this change
    // made in code.
    const QSignalBlocker quiet(m_login);
    m_login->setChecked(m_tunnelManager && m_tunnelManager->startAtLogin());
}
