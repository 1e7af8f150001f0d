/*
 * Builds the helper page and keeps it in step with the TunnelManager. It holds a card row with a
 * Check, notes about missing tools and about a helper set up for another account, and three
 * sections of which one is shown at a time: a running label, a busy line while installing, and the
 * install button. refresh derives all of it from SetupProgress::helperOf and the model's status,
 * and runs at construction, on each relevant signal and around an installation. installHelper
 * marks the page as installing and starts runInstallation, which awaits the manager and keeps any
 * error for the error note.
 */
#include "HelperStep.h"
#include "PaletteStyle.h"

#include "Box.h"
#include "Check.h"
#include "ErrorNote.h"
#include "Row.h"
#include "ActionButton.h"
#include "IconLabel.h"
#include "ToneLabel.h"
#include "SetupModel.h"
#include "BusyIndicator.h"
#include "StepHeader.h"
#include "TunnelManager.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

HelperStep::HelperStep(SetupModel* model, TunnelManager* tunnelManager, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tunnelManager(tunnelManager)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);

    layout->addWidget(new StepHeader(QStringLiteral("Helfer für die Netzwerkrechte"), headerText()));

    auto* box = new Box;
    m_check = new Check(false);
    m_row = new Row(QStringLiteral("person.badge.key"), QStringLiteral("PellVesk-Helfer"), {}, true, m_check);
    box->addContent(m_row);
    layout->addWidget(box);

    // Its text and visibility are set by refresh from the current status.
    m_toolsNote = new ErrorNote(toolsNoteText());
    layout->addWidget(m_toolsNote);

    m_otherAccountNote = new ErrorNote(otherAccountNoteText());
    layout->addWidget(m_otherAccountNote);

    m_running = new IconLabel(QStringLiteral("checkmark.circle.fill"),
                              QStringLiteral("Der Helfer läuft. Weiter zu den Tunneln."), PaletteStyle::Tone::Green);
    layout->addWidget(m_running);

    m_progress = new QWidget;
    auto* progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(10);
    progress->addWidget(new BusyIndicator(16, BusyIndicator::Look::Spokes), 0, Qt::AlignVCenter);
    auto* progressText = new ToneLabel(QStringLiteral("Helfer wird eingerichtet …"), PaletteStyle::Tone::Secondary);
    progressText->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body));
    progress->addWidget(progressText, 0, Qt::AlignVCenter);
    progress->addStretch(1);
    layout->addWidget(m_progress);

    m_install =
        new ActionButton(QStringLiteral("Helfer einrichten"), ActionButton::Kind::Prominent, ActionButton::Size::Large);
    m_install->setSymbol(QStringLiteral("lock.open"));
    layout->addWidget(m_install, 0, Qt::AlignLeft);

    // It starts empty, and refresh keeps it hidden until an installation fails.
    m_errorNote = new ErrorNote({});
    layout->addWidget(m_errorNote);

    connect(m_install, &QPushButton::clicked, this, &HelperStep::installHelper);
    connect(m_tunnelManager, &TunnelManager::helperInstalledChanged, this, &HelperStep::refresh);
    connect(m_tunnelManager, &TunnelManager::helperRefusesThisUserChanged, this, &HelperStep::refresh);
    connect(m_tunnelManager, &TunnelManager::helperCheckedChanged, this, &HelperStep::refresh);
    connect(m_model, &SetupModel::statusChanged, this, &HelperStep::refresh);
    refresh();
}

// Installed wins over installing, so a helper that reports itself installed during an installation
// already shows the running section.
HelperStep::Section HelperStep::section(bool helperInstalled, bool isInstalling)
{
    if (helperInstalled)
        return Section::running;
    if (isInstalling)
        return Section::installing;
    return Section::installButton;
}

bool HelperStep::showsToolsNote(const DependencyStatus& status)
{
    // The note shows whenever toolsPresent is false, even when only optional tools are missing;
    // toolsNoteText(status) then chooses the wording.
    return !status.toolsPresent();
}

QString HelperStep::rowSubtitle(SetupProgress::Helper helper)
{
    switch (helper) {
    case SetupProgress::Helper::installed:
        return QStringLiteral("Eingerichtet und bereit");
    case SetupProgress::Helper::otherAccount:
        return QStringLiteral("Für ein anderes Benutzerkonto eingerichtet");
    case SetupProgress::Helper::stopped:
        // This text names the button title that installButtonTitle(true) gives.
        return QStringLiteral("Eingerichtet, läuft aber nicht mehr – „Helfer wieder starten“ startet ihn neu");
    case SetupProgress::Helper::missing:
        break;
    }
    return QStringLiteral("Noch nicht eingerichtet");
}

QString HelperStep::otherAccountNoteText()
{
    return QStringLiteral(
        "Der Helfer ist für ein anderes Benutzerkonto eingerichtet. Richte ihn hier auch für dieses Konto ein – das "
        "andere Konto behält ihn.");
}

QString HelperStep::installButtonTitle(bool helperStopped)
{
    return helperStopped ? QStringLiteral("Helfer wieder starten") : QStringLiteral("Helfer einrichten");
}

QString HelperStep::headerText()
{
    return QStringLiteral(
        "Einen Tunnel zu öffnen braucht Administratorrechte. Damit du nicht bei jedem Schalter dein Passwort "
        "eingeben musst, richtet PellVesk einmalig einen kleinen Helfer ein. Er tut nur eines: Tunnel öffnen und "
        "schließen.");
}

QString HelperStep::toolsNoteText()
{
    return QStringLiteral(
        "Die WireGuard-Werkzeuge fehlen noch. Den Helfer kannst du schon einrichten, Tunnel lassen sich aber erst "
        "nach Schritt 1 einschalten.");
}

QString HelperStep::fullRouteNoteText()
{
    return QStringLiteral(
        "nftables oder iptables fehlt noch. Tunnel lassen sich schon einschalten – nur die, die allen Verkehr "
        "umleiten (0.0.0.0/0 oder ::/0), erst nach Schritt 1.");
}

QString HelperStep::dnsNoteText()
{
    return QStringLiteral(
        "resolvconf fehlt noch. Tunnel lassen sich schon einschalten – nur die mit einem DNS-Eintrag erst nach "
        "Schritt 1.");
}

QString HelperStep::extrasNoteText()
{
    return QStringLiteral(
        "nftables oder iptables und resolvconf fehlen noch. Tunnel lassen sich schon einschalten – nur die, die "
        "allen Verkehr umleiten (0.0.0.0/0 oder ::/0), und die mit einem DNS-Eintrag erst nach Schritt 1.");
}

QString HelperStep::toolsNoteText(const DependencyStatus& status)
{
    // Missing tunnel tools come first. With the firewall tool present the DNS note is returned;
    // without it, the resolvconf flag picks the route-only note or the combined one.
    if (!status.tunnelToolsPresent())
        return toolsNoteText();
    if (status.firewallToolInstalled)
        return dnsNoteText();
    return status.resolvconfInstalled ? fullRouteNoteText() : extrasNoteText();
}

QString HelperStep::fallbackErrorText()
{
    return QStringLiteral("Der Helfer ließ sich nicht einrichten.");
}

QWidget* HelperStep::runningLabel() const
{
    return m_running;
}

void HelperStep::installHelper()
{
    // While this runs the button is gone, so a second installation cannot start.
    if (m_isInstalling)
        return;
    // The old error is cleared both here and in the manager, so a message from an earlier attempt
    // cannot be read after this one.
    m_isInstalling = true;
    m_error.reset();
    m_tunnelManager->setErrorMessage(std::nullopt);
    // Hides the button and shows the busy line before the installation begins.
    refresh();
    // The task is started but not awaited; runInstallation calls refresh itself when the
    // installation ends.
    runInstallation();
}

QCoro::Task<> HelperStep::runInstallation()
{
    // The QPointers become null if their objects are deleted during the co_await, which a raw this
    // and m_tunnelManager could not show.
    QPointer<HelperStep> self(this);
    QPointer<TunnelManager> manager(m_tunnelManager);
    auto installation = manager->installHelper();
    co_await installation;
    // The page may have been left (and dropped) while the prompt was open.
    if (!self || !manager)
        co_return;
    m_isInstalling = false;
    if (!manager->helperInstalled())
        m_error = manager->errorMessage().value_or(fallbackErrorText());
    refresh();
}

void HelperStep::refresh()
{
    // The same answer as the step list's mark and the last page's row.
    const SetupProgress::Helper helper = SetupProgress::helperOf(*m_tunnelManager);
    // Only the installed state counts as done; stopped and otherAccount leave the Check orange and
    // the install button in view.
    m_helperInstalled = helper == SetupProgress::Helper::installed;
    const bool refused = helper == SetupProgress::Helper::otherAccount;
    m_row->setSubtitle(rowSubtitle(helper));
    // A stopped helper changes the button's title from setting up to starting again.
    m_install->setText(installButtonTitle(helper == SetupProgress::Helper::stopped));
    m_check->setOk(m_helperInstalled);
    m_toolsNote->setVisible(showsToolsNote(m_model->status()));
    m_toolsNote->setMessage(toolsNoteText(m_model->status()));
    m_otherAccountNote->setVisible(refused);

    const Section shown = section(m_helperInstalled, m_isInstalling);
    m_running->setVisible(shown == Section::running);
    m_progress->setVisible(shown == Section::installing);
    m_install->setVisible(shown == Section::installButton);

    // With no error the note is empty and hidden, and a stored error stays until the next
    // installHelper clears it.
    m_errorNote->setMessage(m_error.value_or(QString()));
    m_errorNote->setVisible(m_error.has_value());
}
