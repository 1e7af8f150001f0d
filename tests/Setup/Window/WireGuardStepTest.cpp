/*
 * Tests WireGuardStep, the setup page for the WireGuard tools, on two levels. The static rules
 * (section choice, phase text, row subtitles, button titles and the manual-install link) are fed
 * hand-built DependencyStatus and SetupPhase values. The view tests build a real SetupModel over a
 * FakeMachine and drive the page through clicks, fake command output and status refreshes. The
 * FakeMachine records each started command in calls, and that call's onLine and finish feed output
 * back to the model. The results reach the page asynchronously, so the tests wait with
 * QTest::qWaitFor. WireGuardPage finishes every pending call before the page and model go away.
 */
#include "Check.h"
#include "ErrorNote.h"
#include "Row.h"
#include "ActionButton.h"
#include "ToneLabel.h"
#include "ToneLabel.h"
#include "SetupUITestSupport.h"
#include "WireGuardStep.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Section = WireGuardStep::StatusSection;
using Kind = SetupPhase::Kind;

// Builds a DependencyStatus in which bash and ip are always present. The two WireGuard flags must
// be given, and everything else defaults to present with a package-manager path. For example,
// status(true, false) means wg-quick is there, wireguard-go is missing and nothing else is
// missing. The manager path goes into homebrewPath, which these tests use as the package-manager
// slot.
DependencyStatus status(bool wgQuick, bool wireguardGo,
                        std::optional<QString> manager = QStringLiteral("/usr/bin/apt-get"),
                        bool commandLineTools = true, bool firewall = true, bool resolvconf = true)
{
    DependencyStatus s;
    s.bashInstalled = true;
    s.ipInstalled = true;
    s.wgQuickInstalled = wgQuick;
    s.wireguardGoInstalled = wireguardGo;
    s.firewallToolInstalled = firewall;
    s.resolvconfInstalled = resolvconf;
    s.homebrewPath = manager;
    s.commandLineToolsInstalled = commandLineTools;
    return s;
}

// One phase from each SetupPhase factory used here, so the rule table below is checked in every
// one of them; "kaputt" is only the failed phase's message.
const SetupPhase allPhases[] = {
    SetupPhase::idle(),
    SetupPhase::waitingForCommandLineTools(),
    SetupPhase::downloadingHomebrew(),
    SetupPhase::installingHomebrew(),
    SetupPhase::installingWireGuard(),
    SetupPhase::failed(QStringLiteral("kaputt")),
};

// isVisibleTo(page) asks whether w would be visible whenever page is, so the checks follow the
// page's own show/hide logic rather than the top-level window's state.
bool shown(QWidget* w, QWidget* page)
{
    return w->isVisibleTo(page);
}

}  // namespace

TEST(WireGuardStepRules, StatusSectionTable)
{
    for (const SetupPhase& phase : allPhases) {
        // Tags any failure with the phase's numeric kind, so a failing row of the loop can be
        // identified.
        SCOPED_TRACE(int(phase.kind()));
        // Both tools there: the green line, whatever the phase (a failed run included).
        EXPECT_EQ(WireGuardStep::statusSection(status(true, true), phase), Section::allPresent);
        EXPECT_EQ(WireGuardStep::statusSection(status(true, true, std::nullopt), phase), Section::allPresent);
        // The section expected whenever something is missing: progress while the phase is busy,
        // otherwise the install button. A failed phase, for example, expects the button, as the
        // failure view test below also shows.
        const Section missing = phase.isBusy() ? Section::progress : Section::installButton;
        EXPECT_EQ(WireGuardStep::statusSection(status(true, false), phase), missing);
        EXPECT_EQ(WireGuardStep::statusSection(status(false, true), phase), missing);
        // With no package manager and both tools missing, the section is the same as with one tool
        // missing, so the manager path plays no part in the choice.
        EXPECT_EQ(WireGuardStep::statusSection(status(false, false, std::nullopt), phase), missing);
        // Both tools but no firewall tool: a default route would fail, so not "Alles da".
        EXPECT_EQ(
            WireGuardStep::statusSection(status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false), phase),
            missing);
        // The failure section is decided on its own.
        EXPECT_EQ(WireGuardStep::showsFailure(phase), phase.kind() == Kind::failed);
        // The command-line-tools hint depends only on the phase, never on the status passed
        // elsewhere.
        EXPECT_EQ(WireGuardStep::showsCommandLineToolsHint(phase), phase.kind() == Kind::waitingForCommandLineTools);
    }
}

TEST(WireGuardStepRules, PhaseTexts)
{
    // Expected phase text for each phase while only wg-quick is missing; idle and failed show
    // nothing, and an empty C string becomes an empty QString.
    const std::pair<SetupPhase, const char*> cases[] = {
        {SetupPhase::idle(), ""},
        {SetupPhase::waitingForCommandLineTools(), "Warte auf die Befehlszeilenwerkzeuge von Apple …"},
        {SetupPhase::downloadingHomebrew(), "Homebrew wird geladen …"},
        {SetupPhase::installingHomebrew(), "Homebrew wird installiert …"},
        {SetupPhase::installingWireGuard(), "WireGuard-Werkzeuge werden installiert …"},
        {SetupPhase::failed(QStringLiteral("x")), ""},
    };
    // The status here lacks wg-quick, a WireGuard tool, so installingWireGuard uses the general
    // wording rather than naming a single package.
    for (const auto& [phase, text] : cases)
        EXPECT_EQ(WireGuardStep::phaseText(phase, status(false, true)), QString::fromUtf8(text));
    // A run for the firewall tool alone names it; one for more says "WireGuard-Werkzeuge".
    const DependencyStatus onlyFirewall = status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false);
    // Only the firewall tool is missing, so the install phase names nftables alone.
    EXPECT_EQ(WireGuardStep::phaseText(SetupPhase::installingWireGuard(), onlyFirewall),
              QStringLiteral("nftables wird installiert …"));
    // A WireGuard tool is missing as well as the firewall tool, and the general wording wins over
    // naming nftables.
    EXPECT_EQ(WireGuardStep::phaseText(SetupPhase::installingWireGuard(),
                                       status(false, true, QStringLiteral("/usr/bin/apt-get"), true, false)),
              QStringLiteral("WireGuard-Werkzeuge werden installiert …"));
    // Idle shows no text even when something is missing.
    EXPECT_EQ(WireGuardStep::phaseText(SetupPhase::idle(), onlyFirewall), QString());
    // Likewise openresolv, alone or with nftables.
    EXPECT_EQ(WireGuardStep::phaseText(SetupPhase::installingWireGuard(),
                                       status(true, true, QStringLiteral("/usr/bin/apt-get"), true, true, false)),
              QStringLiteral("openresolv wird installiert …"));
    // Both extras are missing, and both are named, joined with "und", in the order nftables then
    // openresolv.
    EXPECT_EQ(WireGuardStep::phaseText(SetupPhase::installingWireGuard(),
                                       status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false, false)),
              QStringLiteral("nftables und openresolv werden installiert …"));
    // wireguard-go and resolvconf are both missing, and the general wording again wins.
    EXPECT_EQ(WireGuardStep::phaseText(SetupPhase::installingWireGuard(),
                                       status(true, false, QStringLiteral("/usr/bin/apt-get"), true, true, false)),
              QStringLiteral("WireGuard-Werkzeuge werden installiert …"));
}

// Checks the per-row ticks and subtitles, the extras note, the install button title and the
// manual-install link as pure functions of a DependencyStatus.
TEST(WireGuardStepRules, RowsFromTheStatus)
{
    // The first row is ticked when either the tools or a package manager is there.
    EXPECT_TRUE(WireGuardStep::commandLineToolsOk(status(false, false, QStringLiteral("/usr/bin/apt-get"), false)));
    // No package manager, but the command-line tools are present, and the row is still ticked.
    EXPECT_TRUE(WireGuardStep::commandLineToolsOk(status(false, false, std::nullopt, true)));
    // Neither the tools nor a manager is present, so the row is not ticked.
    EXPECT_FALSE(WireGuardStep::commandLineToolsOk(status(false, false, std::nullopt, false)));
    // When a manager path is present, the subtitle shows it verbatim.
    EXPECT_EQ(WireGuardStep::packageManagerSubtitle(status(false, false, QStringLiteral("/usr/bin/apt-get"))),
              QStringLiteral("/usr/bin/apt-get"));
    // Without a manager the subtitle falls back to a fixed sentence about the system's package
    // manager.
    EXPECT_EQ(WireGuardStep::packageManagerSubtitle(status(false, false, std::nullopt)),
              QStringLiteral("Paketverwalter deines Systems – wiki.debian.org"));
    // The WireGuard row's "!" says what is missing; nftables is named only
    // while no firewall tool is there.
    EXPECT_EQ(WireGuardStep::wireGuardSubtitle(status(true, true)),
              QStringLiteral("wireguard-tools (wg, wg-quick) und wireguard-go"));
    // Both WireGuard tools are present and only the firewall tool is missing. The row then appends
    // the singular "es fehlt:" and the firewall description.
    EXPECT_EQ(WireGuardStep::wireGuardSubtitle(status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false)),
              QStringLiteral("wireguard-tools (wg, wg-quick) und wireguard-go – es fehlt: nftables oder iptables (nur "
                             "für Tunnel, die allen Verkehr umleiten)"));
    // Two things are missing, so the plural "es fehlen:" is used with a comma-joined list,
    // wireguard-tools before wireguard-go.
    EXPECT_EQ(
        WireGuardStep::wireGuardSubtitle(status(false, false)),
        QStringLiteral("wireguard-tools (wg, wg-quick) und wireguard-go – es fehlen: wireguard-tools, wireguard-go"));
    EXPECT_EQ(WireGuardStep::wireGuardSubtitle(status(true, false)),
              QStringLiteral("wireguard-tools (wg, wg-quick) und wireguard-go – es fehlt: wireguard-go"));
    // wireGuardOk needs the firewall tool as well as both WireGuard tools.
    EXPECT_TRUE(WireGuardStep::wireGuardOk(status(true, true)));
    // The firewall tool alone being missing is enough to clear the tick.
    EXPECT_FALSE(WireGuardStep::wireGuardOk(status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false)));
    // Only the firewall tool missing: the tunnels work, the page says which do not.
    EXPECT_TRUE(WireGuardStep::showsExtrasNote(status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false)));
    EXPECT_FALSE(WireGuardStep::showsExtrasNote(status(true, true)));
    // The extras note is shown only while both WireGuard tools are present; with wg-quick missing
    // it stays hidden even though the firewall tool is missing too.
    EXPECT_FALSE(WireGuardStep::showsExtrasNote(status(false, true, QStringLiteral("/usr/bin/apt-get"), true, false)));
    // The button names nftables only when it is all that is missing; otherwise it uses the general
    // title.
    EXPECT_EQ(WireGuardStep::installButtonTitle(status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false)),
              QStringLiteral("nftables installieren"));
    EXPECT_EQ(WireGuardStep::installButtonTitle(status(false, true, QStringLiteral("/usr/bin/apt-get"), true, false)),
              QStringLiteral("WireGuard-Werkzeuge installieren"));

    // The first row: the helper's own bash and ip.
    DependencyStatus base = status(true, true);
    // With bash and ip both present, the subtitle says the system already brings them.
    EXPECT_EQ(WireGuardStep::commandLineToolsSubtitle(base),
              QStringLiteral("bash und ip (iproute2) für den Helfer – bringt dein System schon mit"));
    // ip is removed while a package manager is still present. The row turns off, so the earlier
    // rule that a manager ticks the row does not cover ip.
    base.ipInstalled = false;
    EXPECT_FALSE(WireGuardStep::commandLineToolsOk(base)) << "apt does not stand in for ip";
    // One missing helper tool gives the singular "es fehlt:" form, which names ip with its package
    // in brackets.
    EXPECT_EQ(WireGuardStep::commandLineToolsSubtitle(base),
              QStringLiteral("Der Helfer braucht bash und ip (iproute2) – es fehlt: ip (iproute2)"));
    // Both bash and ip are now missing, giving the plural list "bash, ip (iproute2)".
    base.bashInstalled = false;
    EXPECT_EQ(WireGuardStep::commandLineToolsSubtitle(base),
              QStringLiteral("Der Helfer braucht bash und ip (iproute2) – es fehlen: bash, ip (iproute2)"));
    // Missing bash or ip makes the idle page offer the install button even though both WireGuard
    // tools are present.
    EXPECT_EQ(WireGuardStep::statusSection(base, SetupPhase::idle()), Section::installButton);
    // The manual way: WireGuard's page, or Debian's for nftables where it alone is missing.
    const DependencyStatus onlyFirewall = status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false);
    // In these three statuses (helper tools missing, a WireGuard tool missing, nothing missing)
    // the link text and URL are WireGuard's own.
    for (const DependencyStatus& s : {base, status(false, true), status(true, true)}) {
        EXPECT_EQ(WireGuardStep::manualInstallLinkText(s),
                  QStringLiteral("WireGuard von Hand installieren (www.wireguard.com)"));
        EXPECT_EQ(WireGuardStep::manualInstallUrl(s), QUrl(QStringLiteral("https://www.wireguard.com/install/")));
    }
    EXPECT_EQ(WireGuardStep::manualInstallLinkText(onlyFirewall),
              QStringLiteral("nftables von Hand installieren (wiki.debian.org)"));
    EXPECT_EQ(WireGuardStep::manualInstallUrl(onlyFirewall), QUrl(QStringLiteral("https://wiki.debian.org/nftables")));
    // manualInstallHost must return exactly the host of manualInstallUrl for the same status.
    EXPECT_EQ(WireGuardStep::manualInstallUrl(onlyFirewall).host(), WireGuardStep::manualInstallHost(onlyFirewall));
    // resolvconf alone: openresolv's package page; with the firewall tool, nftables' first.
    const DependencyStatus onlyResolvconf = status(true, true, QStringLiteral("/usr/bin/apt-get"), true, true, false);
    // Only resolvconf is missing, so the link names openresolv and its package page.
    EXPECT_EQ(WireGuardStep::manualInstallLinkText(onlyResolvconf),
              QStringLiteral("openresolv von Hand installieren (packages.debian.org)"));
    EXPECT_EQ(WireGuardStep::manualInstallUrl(onlyResolvconf),
              QUrl(QStringLiteral("https://packages.debian.org/bookworm/openresolv")));
    // The host check again holds for the resolvconf-only link.
    EXPECT_EQ(WireGuardStep::manualInstallUrl(onlyResolvconf).host(), WireGuardStep::manualInstallHost(onlyResolvconf));
    // When the firewall tool and resolvconf are both missing, the nftables link is chosen over the
    // openresolv one.
    EXPECT_EQ(WireGuardStep::manualInstallLinkText(
                  status(true, true, QStringLiteral("/usr/bin/apt-get"), true, false, false)),
              QStringLiteral("nftables von Hand installieren (wiki.debian.org)"));
}

// The page over a real model whose machine the test controls.
struct WireGuardPage {
    // Declared first, so it is built before the model and destroyed after it; the tests edit its
    // paths and read its recorded calls directly.
    FakeMachine machine;
    // Built in the constructor from the machine's environment, and destroyed after the page,
    // because members die in reverse order.
    std::unique_ptr<SetupModel> model;
    // Holds a raw pointer to the model and is destroyed first, before that model.
    std::unique_ptr<WireGuardStep> page;

    // Moves the machine in, then builds the model and the page in that order. The page is given a
    // real size and shown, so visibility checks and the elided activity text have a real geometry.
    explicit WireGuardPage(FakeMachine m)
        : machine(std::move(m))
    {
        model = std::make_unique<SetupModel>(machine.environment());
        page = std::make_unique<WireGuardStep>(model.get());
        page->resize(560, 600);
        page->show();
    }
    // Finishes every outstanding fake call, then waits briefly so queued results are handled
    // before the members are destroyed.
    ~WireGuardPage()
    {
        machine.finishAll();
        QTest::qWait(1);
    }
};

// Starting state with only wireguard-go missing: only the install button shows, the first two rows
// are ticked, the WireGuard row is not, and the manager row shows the fake apt path.
TEST(WireGuardStepView, ToolsMissingOffersTheButton)
{
    WireGuardPage p(FakeMachine::withTools(true, false));
    EXPECT_EQ(p.page->shownStatusSection(), Section::installButton);
    EXPECT_TRUE(shown(p.page->installButton(), p.page.get()));
    EXPECT_FALSE(shown(p.page->progressBox(), p.page.get()));
    EXPECT_FALSE(shown(p.page->allPresentLabel(), p.page.get()));
    EXPECT_FALSE(shown(p.page->failureNote(), p.page.get()));
    EXPECT_EQ(p.page->installButton()->text(), QStringLiteral("WireGuard-Werkzeuge installieren"));
    EXPECT_TRUE(qobject_cast<Check*>(p.page->commandLineToolsRow()->trailing())->isOk());
    EXPECT_TRUE(qobject_cast<Check*>(p.page->packageManagerRow()->trailing())->isOk());
    EXPECT_FALSE(qobject_cast<Check*>(p.page->wireGuardRow()->trailing())->isOk());
    EXPECT_EQ(p.page->packageManagerRow()->subtitle(), QStringLiteral("/usr/bin/apt-get"));
}

TEST(WireGuardStepView, InstallShowsProgressActivityAndCancel)
{
    WireGuardPage p(FakeMachine::withTools(true, false));
    // The click starts the install asynchronously, and the wait lasts until the fake machine has
    // recorded the command.
    p.page->installButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.machine.calls.empty(); }, 2000));
    EXPECT_EQ(p.model->phase().kind(), Kind::installingWireGuard);
    EXPECT_EQ(p.page->shownStatusSection(), Section::progress);
    EXPECT_TRUE(shown(p.page->progressBox(), p.page.get()));
    EXPECT_FALSE(shown(p.page->installButton(), p.page.get()));
    EXPECT_EQ(p.page->phaseLabel()->text(), QStringLiteral("WireGuard-Werkzeuge werden installiert …"));
    EXPECT_FALSE(shown(p.page->commandLineToolsHint(), p.page.get()));
    EXPECT_FALSE(shown(p.page->activityLabel(), p.page.get()));

    // A second press while busy starts nothing.
    p.model->startInstallation();
    EXPECT_EQ(p.machine.calls.size(), 1u);

    // The 200-character padding makes the line far wider than the 560-pixel page, which forces the
    // label to elide it.
    const QString longLine = QStringLiteral("Unpacking wireguard-go (0.0.20220316-1+b7) over (0.0.20220316-1+b7) ... ")
                             + QString(200, QLatin1Char('x')) + QStringLiteral(" END");
    // Feeds one output line as if the running command printed it; the model publishes it as its
    // activity.
    p.machine.calls.front()->onLine(longLine);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.model->activity().isEmpty(); }, 2000));
    EXPECT_TRUE(shown(p.page->activityLabel(), p.page.get()));
    // The label's text keeps the full line; only what is drawn is shortened.
    EXPECT_EQ(p.page->activityLabel()->text(), longLine);
    // One line, shortened in its middle: the start and the end stay.
    const QString drawn = p.page->activityLabel()->displayedText();
    EXPECT_LT(drawn.size(), longLine.size());
    EXPECT_TRUE(drawn.startsWith(QStringLiteral("Unpacking")));
    EXPECT_TRUE(drawn.endsWith(QStringLiteral("END")));
    // The label is exactly one font line high, so the long text is elided rather than wrapped.
    EXPECT_EQ(p.page->activityLabel()->height(), p.page->activityLabel()->fontMetrics().height());

    // "Abbrechen" brings the button back at once.
    p.page->cancelButton()->click();
    EXPECT_EQ(p.page->shownStatusSection(), Section::installButton);
    EXPECT_TRUE(shown(p.page->installButton(), p.page.get()));
    EXPECT_FALSE(shown(p.page->progressBox(), p.page.get()));
}

TEST(WireGuardStepView, FailureShowsTheMessageAndTheButtonAgain)
{
    WireGuardPage p(FakeMachine::withTools(false, false));
    p.page->installButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.machine.calls.empty(); }, 2000));
    // The fake command ends with exit status 100 and apt-style error output, which puts the model
    // into its failed phase with a message containing that output.
    p.machine.calls.front()->finish(100, QStringLiteral("E: Unable to locate package wireguard-go\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.model->phase().kind() == Kind::failed; }, 2000));
    EXPECT_TRUE(shown(p.page->failureNote(), p.page.get()));
    EXPECT_TRUE(shown(p.page->failureLinkRow(), p.page.get()));
    // The note shows the model's failure message unchanged.
    EXPECT_EQ(p.page->failureNote()->message(), p.model->phase().message());
    EXPECT_TRUE(p.page->failureNote()->message().contains(QStringLiteral("Unable to locate package")));
    // The install button is back, so the user can try again.
    EXPECT_TRUE(shown(p.page->installButton(), p.page.get()));

    // The tools appear meanwhile: green line and failure together.
    p.machine.paths << QStringLiteral("/usr/bin/wg-quick") << QStringLiteral("/usr/bin/wireguard-go");
    // refreshStatus recomputes the status while the phase stays failed. The section turns to the
    // green line and the failure note stays, since the two are decided independently, as in the
    // rule table.
    p.model->refreshStatus();
    EXPECT_TRUE(shown(p.page->allPresentLabel(), p.page.get()));
    EXPECT_FALSE(shown(p.page->installButton(), p.page.get()));
    EXPECT_TRUE(shown(p.page->failureNote(), p.page.get()));
}

TEST(WireGuardStepView, EveryAppearanceDetectsAgain)
{
    WireGuardPage p(FakeMachine::withTools(false, false));
    EXPECT_FALSE(qobject_cast<Check*>(p.page->wireGuardRow()->trailing())->isOk());
    // No refreshStatus call is made here: the tools added while the page is hidden are picked up
    // only because showing the page detects again.
    p.page->hide();
    p.machine.paths << QStringLiteral("/usr/bin/wg-quick") << QStringLiteral("/usr/bin/wireguard-go");
    p.page->show();
    EXPECT_TRUE(qobject_cast<Check*>(p.page->wireGuardRow()->trailing())->isOk());
    EXPECT_EQ(p.page->shownStatusSection(), Section::allPresent);
}

// What only some tunnels need (the firewall tool, resolvconf) is named where
// it is all that is missing, and the one run installs its package.
TEST(WireGuardStepView, MissingExtrasAreNamedAndInstalled)
{
    // The firewall and resolvconf paths come from FakeMachine's constants; each case removes some
    // of them from a machine that has every tool.
    const QString firewall = QString::fromLatin1(FakeMachine::firewallTool);
    const QString resolvconf = QString::fromLatin1(FakeMachine::resolvconfTool);
    const QString fullRouteMissing =
        QStringLiteral("nftables oder iptables (nur für Tunnel, die allen Verkehr umleiten)");
    const QString resolvconfMissing = QStringLiteral("resolvconf (nur für Tunnel mit DNS-Eintrag)");
    // Each case lists the paths to remove, the expected end of the WireGuard row's subtitle, the
    // button title, the extras note and the package names the install command must end with.
    const struct {
        const char* name;
        QStringList missing;
        QString subtitleEnd;
        QString button;
        QString note;
        QString packages;
    } cases[] = {
        {"only the firewall tool",
         {firewall},
         QStringLiteral("es fehlt: ") + fullRouteMissing,
         QStringLiteral("nftables installieren"),
         WireGuardStep::fullRouteNoteText(),
         QStringLiteral("nftables")},
        {"only resolvconf",
         {resolvconf},
         QStringLiteral("es fehlt: ") + resolvconfMissing,
         QStringLiteral("openresolv installieren"),
         QStringLiteral("Ohne resolvconf lassen sich alle Tunnel einschalten außer denen mit einem DNS-Eintrag (die "
                        "Zeile „DNS = …“). Für sie installiert PellVesk openresolv."),
         QStringLiteral("openresolv")},
        {"both",
         {firewall, resolvconf},
         QStringLiteral("es fehlen: ") + fullRouteMissing + ", " + resolvconfMissing,
         QStringLiteral("nftables und openresolv installieren"),
         QStringLiteral("Ohne nftables oder iptables und ohne resolvconf lassen sich alle Tunnel einschalten außer "
                        "denen, die allen Verkehr umleiten (0.0.0.0/0 oder ::/0 unter „Erlaubte Netze“), und denen "
                        "mit einem DNS-Eintrag. Für sie installiert PellVesk nftables und openresolv."),
         QStringLiteral("nftables openresolv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine and page for each case; the previous case's page is destroyed at the end
        // of its loop pass.
        FakeMachine machine = FakeMachine::withTools(true, true);
        for (const QString& path : c.missing)
            machine.paths.remove(path);
        WireGuardPage p(std::move(machine));
        EXPECT_TRUE(p.page->wireGuardRow()->subtitle().endsWith(c.subtitleEnd))
            << p.page->wireGuardRow()->subtitle().toStdString();
        EXPECT_FALSE(qobject_cast<Check*>(p.page->wireGuardRow()->trailing())->isOk());
        EXPECT_FALSE(shown(p.page->allPresentLabel(), p.page.get()));
        EXPECT_TRUE(shown(p.page->installButton(), p.page.get()));
        EXPECT_EQ(p.page->installButton()->text(), c.button);
        EXPECT_TRUE(shown(p.page->extrasNote(), p.page.get()));
        EXPECT_EQ(p.page->extrasNote()->text(), c.note);

        p.page->installButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.machine.calls.empty(); }, 2000));
        // The last argument of the recorded command is a command line ending in " install -y "
        // followed by the packages, space-separated, nftables first.
        EXPECT_TRUE(p.machine.calls.front()->arguments.last().endsWith(QStringLiteral(" install -y ") + c.packages))
            << p.machine.calls.front()->arguments.last().toStdString();
        // The paths are put back before the command finishes, so the detection that follows
        // success finds them.
        for (const QString& path : c.missing)
            p.machine.paths << path;
        p.machine.calls.front()->finish(0, QString());
        // Success leads to fresh detection asynchronously, so the test waits for the green line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(p.page->allPresentLabel(), p.page.get()); }, 2000));
        EXPECT_EQ(p.page->wireGuardRow()->subtitle(),
                  QStringLiteral("wireguard-tools (wg, wg-quick) und wireguard-go"));
        EXPECT_TRUE(qobject_cast<Check*>(p.page->wireGuardRow()->trailing())->isOk());
        // Once nothing is missing, the subtitle loses its missing list and the extras note hides.
        EXPECT_FALSE(shown(p.page->extrasNote(), p.page.get()));
    }
}

// Exit statuses 127 and 126 with pkexec's own output must each come out as a German explanation
// that contains no raw English error text.
TEST(WireGuardStepView, PromptFailuresAreSaidInGerman)
{
    const struct {
        int status;
        const char* pkexecText;
        const char* shownStart;
    } cases[] = {
        {127, "Error getting authority: Error initializing authority: Could not connect: No such file or directory",
         "Keine Passwortabfrage möglich: Auf diesem System läuft kein polkit."},
        {126, "Error executing command as another user: Request dismissed", "Abgebrochen – es wurde nichts geändert."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        FakeMachine machine = FakeMachine::withTools(false, false);
        // The fake machine is not root, the case in which these pkexec failures are simulated.
        machine.root = false;
        WireGuardPage p(std::move(machine));
        p.page->installButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.machine.calls.empty(); }, 2000));
        // pkexec's own words reach the activity line while it runs.
        p.machine.calls.front()->onLine(QString::fromUtf8(c.pkexecText));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.model->activity().isEmpty(); }, 2000));
        EXPECT_EQ(p.page->activityLabel()->text(), QString::fromUtf8(c.pkexecText));
        // The command ends with the case's status and pkexec's text, plus a newline, as its error
        // output.
        p.machine.calls.front()->finish(c.status, QString::fromUtf8(c.pkexecText) + QLatin1Char('\n'));
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.model->phase().kind() == Kind::failed; }, 2000));
        // The message must begin with the German sentence chosen for that status.
        EXPECT_TRUE(p.page->failureNote()->message().startsWith(QString::fromUtf8(c.shownStart)))
            << p.page->failureNote()->message().toStdString();
        // None of pkexec's English "Error" wording may reach the note.
        EXPECT_FALSE(p.page->failureNote()->message().contains(QStringLiteral("Error")));
        EXPECT_TRUE(shown(p.page->installButton(), p.page.get()));
    }
}
