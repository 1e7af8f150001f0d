/*
 * Builds the last setup page: a card with rows for tools, helper and tunnels, each ending in a
 * Check, a row holding the start-at-login switch, and a footnote. refresh recomputes every row
 * from SetupProgress, which combines the model's dependency status with the TunnelManager's state.
 * It runs at construction and on each change signal from either source. The switch never sets
 * itself: a flip request goes to the manager, whose startAtLoginChanged signal calls refresh to
 * show the new value. Showing the page asks the model to check the machine again.
 */
#include "DoneStep.h"
#include "SetupText.h"
#include "PaletteStyle.h"

#include "Box.h"
#include "Check.h"
#include "Row.h"
#include "ToneLabel.h"
#include "SetupModel.h"
#include "ToggleSwitch.h"
#include "StepHeader.h"
#include "TunnelManager.h"

#include <QShowEvent>
#include <algorithm>
#include <QVBoxLayout>

DoneStep::DoneStep(SetupModel* model, TunnelManager* tunnelManager, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tunnelManager(tunnelManager)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    layout->addWidget(new StepHeader(QStringLiteral("Fertig"), headerText()));

    auto* box = new Box;
    // The checks start as not ok; refresh sets their real state before the constructor returns.
    m_toolsCheck = new Check(false);
    m_helperCheck = new Check(false);
    m_tunnelsCheck = new Check(false);
    m_login = new ToggleSwitch(ToggleSwitch::Look::Page);
    m_login->setObjectName(QStringLiteral("startAtLogin"));
    m_login->setAccessibleName(QStringLiteral("Beim Login starten"));
    m_toolsRow = new Row(QStringLiteral("lock.shield"), QStringLiteral("WireGuard-Werkzeuge"), {}, false, m_toolsCheck);
    m_helperRow = new Row(QStringLiteral("person.badge.key"), QStringLiteral("Helfer"), {}, false, m_helperCheck);
    m_tunnelsRow = new Row(QStringLiteral("network"), QStringLiteral("Tunnel"), {}, false, m_tunnelsCheck);
    // Only the login row gets a subtitle here; refresh fills in the other three.
    m_loginRow = new Row(QStringLiteral("power"), QStringLiteral("Beim Login starten"), loginSubtitle(), true, m_login);
    box->addContent(m_toolsRow);
    box->addContent(m_helperRow);
    box->addContent(m_tunnelsRow);
    box->addContent(m_loginRow);
    layout->addWidget(box);

    auto* footnote = new ToneLabel(footnoteText(), PaletteStyle::Tone::Secondary);
    footnote->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    footnote->setWordWrap(true);
    layout->addWidget(footnote);

    // The switch shows the manager's value and writes every flip back to it.
    connect(m_login, &ToggleSwitch::flipRequested, this,
            [this] { m_tunnelManager->setStartAtLogin(!m_login->isOn()); });
    connect(m_model, &SetupModel::statusChanged, this, &DoneStep::refresh);
    connect(m_tunnelManager, &TunnelManager::helperInstalledChanged, this, &DoneStep::refresh);
    connect(m_tunnelManager, &TunnelManager::helperCheckedChanged, this, &DoneStep::refresh);
    connect(m_tunnelManager, &TunnelManager::helperRefusesThisUserChanged, this, &DoneStep::refresh);
    connect(m_tunnelManager, &TunnelManager::tunnelsChanged, this, &DoneStep::refresh);
    connect(m_tunnelManager, &TunnelManager::startAtLoginChanged, this, &DoneStep::refresh);
    // Fills every row before the page is first shown.
    refresh();
}

QString DoneStep::toolsSubtitle(const DependencyStatus& status)
{
    // The tools are classed as present, missing only optional extras, or missing.
    switch (SetupProgress::toolsOf(status)) {
    case SetupProgress::Tools::present:
        return QStringLiteral("installiert");
    case SetupProgress::Tools::onlyExtrasMissing: {
        // What only some tunnels need is named, as the WireGuard page names it.
        QStringList missing;
        // With both extras absent the text is "nftables und resolvconf fehlen noch – Schritt 1",
        // and with only resolvconf absent it is "resolvconf fehlt noch – Schritt 1".
        if (!status.firewallToolInstalled)
            missing << QStringLiteral("nftables");
        if (!status.resolvconfInstalled)
            missing << QStringLiteral("resolvconf");
        return SetupText::listed(missing)
               + (missing.size() == 1 ? QStringLiteral(" fehlt noch – Schritt 1")
                                      : QStringLiteral(" fehlen noch – Schritt 1"));
    }
    case SetupProgress::Tools::missing:
        break;
    }
    // Reached for the missing case, which breaks out of the switch.
    return QStringLiteral("fehlen noch – Schritt 1");
}

QString DoneStep::helperSubtitle(SetupProgress::Helper helper)
{
    switch (helper) {
    case SetupProgress::Helper::installed:
        return QStringLiteral("eingerichtet");
    case SetupProgress::Helper::stopped:
        return QStringLiteral("läuft nicht mehr – Schritt 2");
    case SetupProgress::Helper::otherAccount:
        return QStringLiteral("für ein anderes Benutzerkonto eingerichtet – Schritt 2");
    case SetupProgress::Helper::missing:
        break;
    }
    return QStringLiteral("fehlt noch – Schritt 2");
}

QString DoneStep::tunnelsSubtitle(int managedCount)
{
    // Zero gets its own wording, and any other count reads, for example, "3 Tunnel bereit".
    if (managedCount == 0)
        return QStringLiteral("noch keiner – geht auch später");
    return QString::number(managedCount) + QStringLiteral(" Tunnel bereit");
}

QString DoneStep::headerText()
{
    return QStringLiteral(
        "Deine Tunnel findest du in der Leiste deines Desktops unter dem Schild. Jeder Tunnel hat "
        "dort seinen eigenen Schalter – schalte so viele ein, wie du brauchst.");
}

QString DoneStep::footnoteText()
{
    return QStringLiteral(
        "Den Assistenten findest du jederzeit wieder unter „Einrichtung …“ im Menü in der Leiste deines Desktops.");
}

QString DoneStep::loginSubtitle()
{
    return QStringLiteral("PellVesk startet mit deiner Anmeldung und stellt deine Tunnel wieder her");
}

void DoneStep::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The tool row shows the machine as it is when the page opens.
    if (!event->spontaneous())
        m_model->refreshStatus();
}

void DoneStep::refresh()
{
    // The rows say what the step list marks: one answer for both.
    const SetupProgress progress = SetupProgress::of(m_model->status(), *m_tunnelManager);
    // The subtitle reads the raw status while the mark comes from progress.isDone, and both are
    // built from the same status.
    m_toolsRow->setSubtitle(toolsSubtitle(m_model->status()));
    m_toolsCheck->setOk(progress.isDone(SetupStep::wireguard));
    m_helperRow->setSubtitle(helperSubtitle(progress.helper));
    m_helperCheck->setOk(progress.isDone(SetupStep::helper));
    m_tunnelsRow->setSubtitle(tunnelsSubtitle(progress.tunnelCount));
    m_tunnelsCheck->setOk(progress.isDone(SetupStep::tunnels));

    // The switch shows the manager's value, including changes made elsewhere.
    m_login->setOn(m_tunnelManager->startAtLogin());
}
