/*
 * Shows the WireGuard dependency step: three rows with check marks for the helper's base tools,
 * the package manager and the WireGuard tools. Below them come a status section, a note about
 * extra packages, and a failure section with a manual-install link. Every decision is a static
 * function of a DependencyStatus and a SetupPhase, so the rules can be checked without widgets.
 * The constructor builds all widgets once; refresh reads the model's snapshot and only sets texts,
 * ticks and visibility, and it runs again on each of the model's three change signals. Install and
 * cancel go straight to the model, which owns the run.
 */
#include "WireGuardStep.h"
#include "PaletteStyle.h"

#include "Box.h"
#include "Check.h"
#include "ErrorNote.h"
#include "Row.h"
#include "ActionButton.h"
#include "ToneLabel.h"
#include "IconLabel.h"
#include "ToneLabel.h"
#include "SetupModel.h"
#include "SetupPanel.h"
#include "SetupProgress.h"
#include "SetupText.h"
#include "BusyIndicator.h"
#include "StepHeader.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

// Widgets are created in their final places with placeholder content; the refresh at the end fills
// every text and visibility from the model.
WireGuardStep::WireGuardStep(SetupModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);

    m_layout->addWidget(new StepHeader(QStringLiteral("WireGuard installieren"), headerText()));

    auto* box = new Box;
    // Every check starts unticked; refresh ticks them from the first status it reads.
    m_toolsCheck = new Check(false);
    m_managerCheck = new Check(false);
    m_wireGuardCheck = new Check(false);
    // What the helper itself runs for every tunnel: bash and ip.
    m_toolsRow = new Row(QStringLiteral("hammer"), QStringLiteral("Befehlszeilenwerkzeuge"), {}, false, m_toolsCheck);
    m_managerRow = new Row(QStringLiteral("shippingbox"), QStringLiteral("APT"), {}, false, m_managerCheck);
    m_wireGuardRow =
        new Row(QStringLiteral("lock.shield"), QStringLiteral("WireGuard-Werkzeuge"), {}, true, m_wireGuardCheck);
    box->addContent(m_toolsRow);
    box->addContent(m_managerRow);
    box->addContent(m_wireGuardRow);
    m_layout->addWidget(box);

    // The status section: one of the three below is visible at a time.
    m_allPresent = new IconLabel(QStringLiteral("checkmark.circle.fill"),
                                 QStringLiteral("Alles da. Weiter zum Helfer."), PaletteStyle::Tone::Green);
    m_layout->addWidget(m_allPresent);

    // The text comes from the status at construction; refresh replaces it on every change and
    // shows the note only when the extras are all that is missing.
    m_extrasNote = new ToneLabel(extrasNoteText(model->status()), PaletteStyle::Tone::Secondary);
    m_extrasNote->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    m_extrasNote->setWordWrap(true);
    m_layout->addWidget(m_extrasNote);

    // Spinner, phase text and cancel button share one line, with the hint and the latest output
    // line below; the whole panel is visible only in the progress section.
    m_progress = new SetupPanel;
    auto* progress = new QVBoxLayout(m_progress);
    progress->setContentsMargins(12, 12, 12, 12);
    progress->setSpacing(8);
    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(10);
    progressRow->addWidget(new BusyIndicator(16, BusyIndicator::Look::Spokes), 0, Qt::AlignVCenter);
    m_phaseText = new ToneLabel({}, PaletteStyle::Tone::Primary);
    m_phaseText->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Body, QFont::Medium));
    progressRow->addWidget(m_phaseText, 0, Qt::AlignVCenter);
    progressRow->addStretch(1);
    m_cancel = new ActionButton(QStringLiteral("Abbrechen"), ActionButton::Kind::Standard);
    progressRow->addWidget(m_cancel, 0, Qt::AlignVCenter);
    progress->addLayout(progressRow);
    m_hint = new ToneLabel(QStringLiteral("Apple zeigt jetzt ein eigenes Fenster. Dort auf „Installieren“ klicken – "
                                          "das dauert einige Minuten. PellVesk macht danach von selbst weiter."),
                           PaletteStyle::Tone::Secondary);
    m_hint->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    m_hint->setWordWrap(true);
    progress->addWidget(m_hint);
    // One line of output: its middle gives way, so its start and end stay readable.
    m_activity = new ToneLabel({}, PaletteStyle::Tone::Secondary);
    m_activity->setElideMode(Qt::ElideMiddle);
    // The ignored width keeps a long output line from widening the page; the fixed height holds
    // exactly one text line.
    m_activity->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_activity->setFont(PaletteStyle::monospaced(PaletteStyle::TextStyle::Caption));
    m_activity->setFixedHeight(m_activity->fontMetrics().height());
    progress->addWidget(m_activity);
    m_layout->addWidget(m_progress);

    // Untitled here: refresh sets the title, which names the extras when they are all that is
    // missing.
    m_install = new ActionButton({}, ActionButton::Kind::Prominent, ActionButton::Size::Large);
    m_install->setSymbol(QStringLiteral("arrow.down.circle"));
    m_layout->addWidget(m_install, 0, Qt::AlignLeft);

    // The failure section: the message, then where to go when nothing helps.
    m_failure = new ErrorNote({});
    m_layout->addWidget(m_failure);
    m_failureLink = new QWidget;
    auto* linkRow = new QHBoxLayout(m_failureLink);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(6);
    auto* question = new ToneLabel(QStringLiteral("Klappt es nicht?"), PaletteStyle::Tone::Secondary);
    question->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    linkRow->addWidget(question);
    // The link text comes from the first status; refresh rewrites it so it matches the URL that a
    // click opens.
    m_link = new ActionButton(manualInstallLinkText(model->status()), ActionButton::Kind::Link);
    m_link->setFont(PaletteStyle::font(PaletteStyle::TextStyle::Callout));
    m_link->setObjectName(QStringLiteral("manualInstallLink"));
    linkRow->addWidget(m_link);
    linkRow->addStretch(1);
    m_layout->addWidget(m_failureLink);

    // The page starts and cancels nothing itself: clicks go straight to the model, and the page
    // learns of the run only through the signals below.
    connect(m_install, &QPushButton::clicked, m_model, &SetupModel::startInstallation);
    connect(m_cancel, &QPushButton::clicked, m_model, &SetupModel::cancelInstallation);
    // The URL is worked out at click time from the current status, so it matches the link text
    // that refresh last set.
    connect(m_link, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(manualInstallUrl(m_model->status())); });
    // All three signals lead to the same full refresh, so the page never mixes an old status with
    // a new phase.
    connect(m_model, &SetupModel::statusChanged, this, &WireGuardStep::refresh);
    connect(m_model, &SetupModel::phaseChanged, this, &WireGuardStep::refresh);
    connect(m_model, &SetupModel::activityChanged, this, &WireGuardStep::refresh);

    refresh();
}

// --- Rules ----------------------------------------------------------------

bool WireGuardStep::toolsPresent(const DependencyStatus& status)
{
    return status.toolsPresent();
}

// For example, a status where toolsPresent is false with an idle phase gives installButton; the
// same status during a busy phase gives progress.
WireGuardStep::StatusSection WireGuardStep::statusSection(const DependencyStatus& status, const SetupPhase& phase)
{
    // The tools come first: once both are there, neither progress nor the button shows.
    if (toolsPresent(status))
        return StatusSection::allPresent;
    if (phase.isBusy())
        return StatusSection::progress;
    return StatusSection::installButton;
}

bool WireGuardStep::showsFailure(const SetupPhase& phase)
{
    // Only the failed kind shows the failure note and its link; the message itself comes from
    // phase.message() in refresh.
    return phase.kind() == SetupPhase::Kind::failed;
}

QString WireGuardStep::phaseText(const SetupPhase& phase, const DependencyStatus& status)
{
    // Idle and failed have no progress line: idle shows nothing, and a failure speaks through the
    // failure note instead.
    switch (phase.kind()) {
    case SetupPhase::Kind::idle:
        return {};
    case SetupPhase::Kind::waitingForCommandLineTools:
        return QStringLiteral("Warte auf die Befehlszeilenwerkzeuge von Apple …");
    case SetupPhase::Kind::downloadingHomebrew:
        return QStringLiteral("Homebrew wird geladen …");
    case SetupPhase::Kind::installingHomebrew:
        return QStringLiteral("Homebrew wird installiert …");
    case SetupPhase::Kind::installingWireGuard: {
        if (!showsExtrasNote(status))
            return QStringLiteral("WireGuard-Werkzeuge werden installiert …");
        // The verb follows the count: one missing extra takes "wird", two or more take "werden",
        // after the list that SetupText::listed makes of them.
        const QStringList extras = status.missingExtraPackages();
        return SetupText::listed(extras)
               + (extras.size() == 1 ? QStringLiteral(" wird installiert …") : QStringLiteral(" werden installiert …"));
    }
    case SetupPhase::Kind::failed:
        return {};
    }
    // Reached only for a kind value outside the listed enumerators.
    return {};
}

bool WireGuardStep::showsCommandLineToolsHint(const SetupPhase& phase)
{
    return phase.kind() == SetupPhase::Kind::waitingForCommandLineTools;
}

// Example: with bash and ip there but neither developer tools nor a package manager path, the row
// stays unticked; either one of those ticks it.
bool WireGuardStep::commandLineToolsOk(const DependencyStatus& status)
{
    // Developer tools are needed only to build a package manager: with one
    // there, they are not missing. The helper's bash and ip always are.
    return status.baseToolsPresent() && (status.commandLineToolsInstalled || status.homebrewPath.has_value());
}

QString WireGuardStep::commandLineToolsSubtitle(const DependencyStatus& status)
{
    if (status.baseToolsPresent())
        return QStringLiteral("bash und ip (iproute2) für den Helfer – bringt dein System schon mit");
    // Otherwise each missing tool is listed, with "fehlt" for one and "fehlen" for two: only ip
    // missing gives "… – es fehlt: ip (iproute2)".
    QStringList missing;
    if (!status.bashInstalled)
        missing << QStringLiteral("bash");
    if (!status.ipInstalled)
        missing << QStringLiteral("ip (iproute2)");
    return QStringLiteral("Der Helfer braucht bash und ip (iproute2) – ")
           + (missing.size() == 1 ? QStringLiteral("es fehlt: ") : QStringLiteral("es fehlen: "))
           + missing.join(QStringLiteral(", "));
}

bool WireGuardStep::wireGuardOk(const DependencyStatus& status)
{
    // All four must be present, the firewall tool and resolvconf included, even though tunnels
    // without a full route or a DNS line run without them.
    return status.wgQuickInstalled && status.wireguardGoInstalled && status.firewallToolInstalled
           && status.resolvconfInstalled;
}

bool WireGuardStep::showsExtrasNote(const DependencyStatus& status)
{
    return status.onlyExtrasMissing();
}

QString WireGuardStep::extrasNoteText(const DependencyStatus& status)
{
    // With a firewall tool present the DNS note is chosen, with resolvconf present the full-route
    // note, and with neither the text naming both; refresh sets this text even while the note is
    // hidden.
    if (status.firewallToolInstalled)
        return dnsNoteText();
    if (status.resolvconfInstalled)
        return fullRouteNoteText();
    return QStringLiteral(
        "Ohne nftables oder iptables und ohne resolvconf lassen sich alle Tunnel einschalten außer denen, die allen "
        "Verkehr umleiten (0.0.0.0/0 oder ::/0 unter „Erlaubte Netze“), und denen mit einem DNS-Eintrag. Für sie "
        "installiert PellVesk nftables und openresolv.");
}

QString WireGuardStep::dnsNoteText()
{
    return QStringLiteral(
        "Ohne resolvconf lassen sich alle Tunnel einschalten außer denen mit einem DNS-Eintrag (die Zeile "
        "„DNS = …“). Für sie installiert PellVesk openresolv.");
}

QString WireGuardStep::fullRouteNoteText()
{
    return QStringLiteral(
        "Ohne nftables oder iptables lassen sich alle Tunnel einschalten außer denen, die allen "
        "Verkehr umleiten (0.0.0.0/0 oder ::/0 unter „Erlaubte Netze“). Für sie installiert "
        "PellVesk nftables.");
}

QString WireGuardStep::packageManagerSubtitle(const DependencyStatus& status)
{
    // A found package manager is shown by its path; otherwise a generic label naming
    // packageManagerHost appears.
    if (status.homebrewPath)
        return *status.homebrewPath;
    return QStringLiteral("Paketverwalter deines Systems – ") + packageManagerHost();
}

QString WireGuardStep::wireGuardSubtitle(const DependencyStatus& status)
{
    const QString tools = QStringLiteral("wireguard-tools (wg, wg-quick) und wireguard-go");
    // The "!" says what it stands for; the firewall tool is named only where
    // it is missing: most desktops have it.
    QStringList missing;
    // Example: with only wireguard-go and resolvconf missing, the tools line is followed by " – es
    // fehlen: wireguard-go, resolvconf (nur für Tunnel mit DNS-Eintrag)".
    if (!status.wgQuickInstalled)
        missing << QStringLiteral("wireguard-tools");
    if (!status.wireguardGoInstalled)
        missing << QStringLiteral("wireguard-go");
    if (!status.firewallToolInstalled)
        missing << QStringLiteral("nftables oder iptables (nur für Tunnel, die allen Verkehr umleiten)");
    if (!status.resolvconfInstalled)
        missing << QStringLiteral("resolvconf (nur für Tunnel mit DNS-Eintrag)");
    if (missing.isEmpty())
        return tools;
    return tools + (missing.size() == 1 ? QStringLiteral(" – es fehlt: ") : QStringLiteral(" – es fehlen: "))
           + missing.join(QStringLiteral(", "));
}

// Names the missing extras when they are all that is missing, and otherwise gives the generic
// WireGuard title.
QString WireGuardStep::installButtonTitle(const DependencyStatus& status)
{
    // With or without a package manager the button starts the same run; without
    // one the run says at once that it needs apt. Nothing installs a package
    // manager here, so the title never promises one.
    if (showsExtrasNote(status))
        return SetupText::listed(status.missingExtraPackages()) + QStringLiteral(" installieren");
    return QStringLiteral("WireGuard-Werkzeuge installieren");
}

QString WireGuardStep::headerText()
{
    return QStringLiteral(
        "PellVesk schaltet die Tunnel mit den WireGuard-Werkzeugen. Die holt es über APT, den Paketverwalter "
        "deines Systems. Fehlt etwas davon, installiert PellVesk es jetzt – du brauchst nur dein Passwort.");
}

QString WireGuardStep::packageManagerHost()
{
    return QStringLiteral("wiki.debian.org");
}

namespace {

// The tool only some tunnels need that the manual way is for: the first
// missing one, where those are all that is missing.
QString manualExtra(const DependencyStatus& status)
{
    // value(0) yields an empty string for an empty list, so an empty result always leads to the
    // WireGuard page.
    return WireGuardStep::showsExtrasNote(status) ? status.missingExtraPackages().value(0) : QString();
}

}  // namespace

QString WireGuardStep::manualInstallHost(const DependencyStatus& status)
{
    const QString extra = manualExtra(status);
    // Host and URL follow the same three cases: no extra gives the WireGuard site, nftables gives
    // the wiki host, and any other extra gives the packages host.
    if (extra.isEmpty())
        return QStringLiteral("www.wireguard.com");
    return extra == QStringLiteral("nftables") ? packageManagerHost() : QStringLiteral("packages.debian.org");
}

// Must stay in step with manualInstallHost, whose host the link text shows.
QUrl WireGuardStep::manualInstallUrl(const DependencyStatus& status)
{
    const QString extra = manualExtra(status);
    if (extra.isEmpty())
        return QUrl(QStringLiteral("https://www.wireguard.com/install/"));
    return extra == QStringLiteral("nftables")
               ? QUrl(QStringLiteral("https://wiki.debian.org/nftables"))
               : QUrl(QStringLiteral("https://packages.debian.org/bookworm/openresolv"));
}

QString WireGuardStep::manualInstallLinkText(const DependencyStatus& status)
{
    const QString extra = manualExtra(status);
    const QString what = extra.isEmpty() ? QStringLiteral("WireGuard") : extra;
    return what + QStringLiteral(" von Hand installieren (") + manualInstallHost(status) + QLatin1Char(')');
}

QWidget* WireGuardStep::allPresentLabel() const
{
    return m_allPresent;
}

// --- Drawing --------------------------------------------------------------

void WireGuardStep::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only shows the application itself causes, such as switching to this page, ask the model to
    // check the status again.
    QWidget::showEvent(event);
    // Every appearance looks at the machine again, so tools installed by other
    // means are ticked when the user comes back.
    if (!event->spontaneous())
        m_model->refreshStatus();
}

void WireGuardStep::refresh()
{
    // One copy of status and phase per refresh, so every row and section below comes from the same
    // state.
    const DependencyStatus status = m_model->status();
    const SetupPhase phase = m_model->phase();

    m_toolsCheck->setOk(commandLineToolsOk(status));
    m_toolsRow->setSubtitle(commandLineToolsSubtitle(status));
    m_managerCheck->setOk(status.homebrewPath.has_value());
    m_managerRow->setSubtitle(packageManagerSubtitle(status));
    m_wireGuardRow->setSubtitle(wireGuardSubtitle(status));
    m_wireGuardCheck->setOk(wireGuardOk(status));
    m_extrasNote->setText(extrasNoteText(status));
    m_extrasNote->setVisible(showsExtrasNote(status));

    // Stored for tests through shownStatusSection; exactly one of the three widgets below is made
    // visible from it.
    m_shownSection = statusSection(status, phase);
    m_allPresent->setVisible(m_shownSection == StatusSection::allPresent);
    m_progress->setVisible(m_shownSection == StatusSection::progress);
    m_install->setVisible(m_shownSection == StatusSection::installButton);
    // The title is set even while the button is hidden, so it is already right when the section
    // switches to it.
    m_install->setText(installButtonTitle(status));
    m_phaseText->setText(phaseText(phase, status));
    m_hint->setVisible(showsCommandLineToolsHint(phase));
    m_activity->setText(m_model->activity());
    // Hidden when there is no output, so the panel does not keep an empty line.
    m_activity->setVisible(!m_model->activity().isEmpty());

    const bool failed = showsFailure(phase);
    // Message and link text are set on every refresh, failed or not; only the visibility below
    // depends on the failure.
    m_failure->setMessage(phase.message());
    m_link->setText(manualInstallLinkText(status));
    m_failure->setVisible(failed);
    m_failureLink->setVisible(failed);
}
