#include "TunnelsStep.h"
#include "PaletteStyle.h"

#include "Box.h"
#include "ErrorNote.h"
#include "NewTunnelForm.h"
#include "Row.h"
#include "SetupModel.h"
#include "ActionButton.h"
#include "StepHeader.h"
#include "SymbolLabel.h"
#include "TunnelManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// Where the form goes in the page's stack: after the header and the buttons.
constexpr int formIndex = 2;
}  // namespace

TunnelsStep::TunnelsStep(TunnelManager* tunnelManager, bool showsNewTunnel, QWidget* parent, SetupModel* model)
    : QWidget(parent)
    , m_tunnelManager(tunnelManager)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);

    m_layout->addWidget(new StepHeader(QStringLiteral("Die ersten Tunnel"), headerText()));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_import = new ActionButton(QStringLiteral("Konfiguration importieren …"), ActionButton::Kind::Prominent,
                                ActionButton::Size::Large);
    m_import->setSymbol(QStringLiteral("square.and.arrow.down"));
    m_newTunnel =
        new ActionButton(QStringLiteral("Neuer Tunnel"), ActionButton::Kind::Standard, ActionButton::Size::Large);
    buttons->addWidget(m_import);
    buttons->addWidget(m_newTunnel);
    buttons->addStretch(1);
    m_layout->addLayout(buttons);

    rebuildList();
    m_errorNote = new ErrorNote({});
    m_layout->addWidget(m_errorNote);

    // The same action as the menu's import button.
    connect(m_import, &QPushButton::clicked, this, [this] { m_tunnelManager->importConfig(); });
    connect(m_newTunnel, &QPushButton::clicked, this, &TunnelsStep::toggleNewTunnel);
    connect(m_tunnelManager, &TunnelManager::tunnelsChanged, this, &TunnelsStep::rebuildList);
    connect(m_tunnelManager, &TunnelManager::errorMessageChanged, this, &TunnelsStep::refreshError);
    if (m_model)
        connect(m_model, &SetupModel::statusChanged, this, &TunnelsStep::refreshFormNote);

    setShowsNewTunnel(showsNewTunnel);
    refreshError();
}

QList<Tunnel> TunnelsStep::managedTunnels(const QList<Tunnel>& tunnels)
{
    QList<Tunnel> managed;
    for (const Tunnel& t : tunnels) {
        if (t.isManaged)
            managed << t;
    }
    return managed;
}

QString TunnelsStep::addressSubtitle(const Tunnel& tunnel)
{
    if (tunnel.localAddress)
        return QStringLiteral("Adresse im Tunnel: ") + *tunnel.localAddress;
    return QStringLiteral("Keine Adresse in der Konfiguration");
}

QString TunnelsStep::newTunnelSymbol(bool showsNewTunnel)
{
    return showsNewTunnel ? QStringLiteral("chevron.up") : QStringLiteral("plus");
}

QString TunnelsStep::emptySubtitle()
{
    return QStringLiteral("Das geht auch später jederzeit über „Importieren“ im Menü in der Leiste deines Desktops.");
}

QString TunnelsStep::headerText()
{
    return QStringLiteral(
        "Hast du von deinem Router, deinem Anbieter oder deinem Server eine WireGuard-Datei (.conf) bekommen, "
        "importierst du sie hier – auch mehrere auf einmal. Oder du legst einen neuen Tunnel an.");
}

void TunnelsStep::toggleNewTunnel()
{
    setShowsNewTunnel(!m_showsNewTunnel);
}

void TunnelsStep::setShowsNewTunnel(bool shows)
{
    m_showsNewTunnel = shows;
    m_newTunnel->setSymbol(newTunnelSymbol(shows));
    if (shows && !m_form) {
        // A fresh form, and with it a fresh draft and key pair, at every opening.
        m_form = new NewTunnelForm(m_tunnelManager, [this] { setShowsNewTunnel(false); });
        m_layout->insertWidget(formIndex, m_form);
        // The machine as it is when the form opens: a firewall tool or a
        // resolvconf installed meanwhile by other means takes its note away.
        if (m_model)
            m_model->refreshStatus();
        refreshFormNote();
    } else if (!shows && m_form) {
        NewTunnelForm* form = m_form;
        m_form = nullptr;
        // The keyboard goes back to the button that opened the form rather
        // than to wherever Qt puts it when the focused control disappears.
        if (QWidget* focused = QApplication::focusWidget(); focused && form->isAncestorOf(focused))
            m_newTunnel->setFocus(window()->testAttribute(Qt::WA_KeyboardFocusChange) ? Qt::TabFocusReason
                                                                                      : Qt::OtherFocusReason);
        // The form may be closing itself from one of its own buttons.
        form->hide();
        m_layout->removeWidget(form);
        form->deleteLater();
    }
}

void TunnelsStep::refreshFormNote()
{
    if (m_form && m_model) {
        m_form->setFirewallToolMissing(!m_model->status().firewallToolInstalled);
        m_form->setResolvconfMissing(!m_model->status().resolvconfInstalled);
    }
}

void TunnelsStep::rebuildList()
{
    auto* list = new Box;
    list->setObjectName(QStringLiteral("tunnelList"));
    const QList<Tunnel> managed = managedTunnels(m_tunnelManager->tunnels());
    if (managed.isEmpty()) {
        list->addContent(new Row(QStringLiteral("tray"), QStringLiteral("Noch keine Tunnel"), emptySubtitle(), true));
    } else {
        for (int i = 0; i < managed.size(); ++i) {
            auto* tick = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 16, PaletteStyle::Tone::SignalGreen);
            list->addContent(new Row(QStringLiteral("network"), managed[i].id, addressSubtitle(managed[i]),
                                     i + 1 == managed.size(), tick));
        }
    }

    if (m_list) {
        // The old list's place in the layout comes back to us to delete.
        delete m_layout->replaceWidget(m_list, list);
        m_list->hide();
        m_list->deleteLater();
    } else {
        m_layout->addWidget(list);
    }
    m_list = list;
}

void TunnelsStep::refreshError()
{
    const std::optional<QString>& message = m_tunnelManager->errorMessage();
    m_errorNote->setMessage(message.value_or(QString()));
    m_errorNote->setVisible(message.has_value());
}
