#pragma once

#include "DependencyStatus.h"
#include "SetupPhase.h"

#include <QUrl>
#include <QWidget>

class Check;
class ErrorNote;
class QVBoxLayout;
class Row;
class ActionButton;
class ToneLabel;
class IconLabel;
class ToneLabel;
class SetupModel;

// The page of the step "wireguard": are the tools there, one button that
// installs what is missing, the installation's progress with a way to cancel
// it, and its failure. The run belongs to the model; the page only shows it.
class WireGuardStep : public QWidget {
    Q_OBJECT
public:
    explicit WireGuardStep(SetupModel* model, QWidget* parent = nullptr);

    // Exactly one of these follows the rows.
    enum class StatusSection { allPresent, progress, installButton };
    static StatusSection statusSection(const DependencyStatus& status, const SetupPhase& phase);
    static bool showsFailure(const SetupPhase& phase);
    // The run installs what `status` (its own snapshot) misses: nftables and
    // openresolv are named where they are all that is missing.
    static QString phaseText(const SetupPhase& phase, const DependencyStatus& status);
    static bool showsCommandLineToolsHint(const SetupPhase& phase);

    static bool toolsPresent(const DependencyStatus& status);
    static bool commandLineToolsOk(const DependencyStatus& status);
    static QString packageManagerSubtitle(const DependencyStatus& status);
    static QString wireGuardSubtitle(const DependencyStatus& status);
    static QString commandLineToolsSubtitle(const DependencyStatus& status);
    // The WireGuard row is ticked only when nothing of it is missing.
    static bool wireGuardOk(const DependencyStatus& status);
    // The tunnels work, only those that take every route (no firewall tool)
    // or have a DNS line (no resolvconf) cannot come up.
    static bool showsExtrasNote(const DependencyStatus& status);
    static QString extrasNoteText(const DependencyStatus& status);
    static QString fullRouteNoteText();
    static QString dnsNoteText();
    static QString installButtonTitle(const DependencyStatus& status);

    static QString headerText();
    // Where a user installs the tools by hand when the assistant cannot: the
    // page of the first of the tools only some tunnels need where those are
    // all that is missing.
    static QString manualInstallHost(const DependencyStatus& status);
    static QUrl manualInstallUrl(const DependencyStatus& status);
    static QString manualInstallLinkText(const DependencyStatus& status);
    static QString packageManagerHost();

    // What is on show, for tests.
    StatusSection shownStatusSection() const { return m_shownSection; }
    Row* commandLineToolsRow() const { return m_toolsRow; }
    Row* packageManagerRow() const { return m_managerRow; }
    Row* wireGuardRow() const { return m_wireGuardRow; }
    ActionButton* installButton() const { return m_install; }
    ActionButton* cancelButton() const { return m_cancel; }
    ToneLabel* phaseLabel() const { return m_phaseText; }
    ToneLabel* commandLineToolsHint() const { return m_hint; }
    ToneLabel* extrasNote() const { return m_extrasNote; }
    ToneLabel* activityLabel() const { return m_activity; }
    ErrorNote* failureNote() const { return m_failure; }
    ActionButton* manualInstallLink() const { return m_link; }
    QWidget* failureLinkRow() const { return m_failureLink; }
    QWidget* allPresentLabel() const;
    QWidget* progressBox() const { return m_progress; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    SetupModel* m_model;
    Row* m_toolsRow;
    Row* m_managerRow;
    Row* m_wireGuardRow;
    Check* m_toolsCheck;
    Check* m_managerCheck;
    Check* m_wireGuardCheck;
    IconLabel* m_allPresent;
    QWidget* m_progress;
    ToneLabel* m_phaseText;
    ActionButton* m_cancel;
    ToneLabel* m_hint;
    ToneLabel* m_extrasNote;
    ToneLabel* m_activity;
    ActionButton* m_install;
    QVBoxLayout* m_layout;
    ErrorNote* m_failure = nullptr;
    QWidget* m_failureLink;
    ActionButton* m_link;
    StatusSection m_shownSection = StatusSection::installButton;
};
