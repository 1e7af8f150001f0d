#pragma once

#include "DependencyStatus.h"
#include "SetupProgress.h"
#include "SetupStep.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QScrollArea;
class QStackedLayout;
class ActionButton;
class SetupModel;
class StepList;
class TunnelManager;
class WelcomeView;

// The setup assistant's window content: the welcome page on its own, or the
// step list, the page of the current step and the footer with the navigation.
// The window itself is created once per run by show() and only hidden when
// closed.
class SetupWizard : public QWidget {
    Q_OBJECT
public:
    SetupWizard(SetupModel* model, TunnelManager* tunnelManager, QWidget* parent = nullptr);

    // Opens the assistant: detects the tools, sets the onboarding flag and the
    // page by the step rule, creates the window on first use and brings it to
    // the front with the application activated.
    static void show(std::optional<SetupStep> step, bool onboarding);
    // The start-up check: opens the assistant when the launch rule asks for it.
    static void showIfNeeded();
    // The assistant's window; null until the first show().
    static QWidget* window();

    // The page the assistant opens at.
    static SetupStep chooseStep(std::optional<SetupStep> step, bool onboarding, const SetupProgress& progress);
    // Where the machine stands now, as the step list and the pages show it.
    SetupProgress progress() const;
    enum class LaunchAction { nothing, markDone, open, openOnboarding };
    static LaunchAction launchAction(bool setupDone, bool helperInstalled, bool hasTunnels);

    // The footer's rules.
    static bool showsFrame(SetupStep step);  // step list and footer, i.e. not the welcome page
    static bool showsCancelLink(bool onboarding, SetupStep step);
    static bool showsBack(SetupStep step);
    static QString nextTitle(SetupStep step);

    static bool isSetupDone();
    static constexpr const char* setupDoneKey = "setup.done";
    static QString windowTitle() { return QStringLiteral("PellVesk einrichten"); }
    static constexpr int windowWidth = 820;
    static constexpr int windowHeight = 580;

    // The navigation actions.
    void start();
    void back();
    void next();
    void dismiss();

    SetupModel* model() const { return m_model; }
    TunnelManager* tunnelManager() const { return m_tunnelManager; }
    // What is on show, for the window's own checks and for tests.
    WelcomeView* welcomeView() const { return m_welcome; }
    // The frame's pieces (made on first ask while the welcome page shows).
    StepList* stepList() const;
    QWidget* page() const { return m_page; }
    ActionButton* cancelLink() const;
    ActionButton* backButton() const;
    ActionButton* nextButton() const;
    // The button that Return presses: "Einrichtung starten" on the welcome
    // page, "Weiter"/"Fertig" everywhere else.
    ActionButton* defaultButton() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

    // A new opening: the page on show is built anew, so that nothing of an
    // earlier opening (an installation's failure text) is shown again.
    void startAfresh();

private:
    void refreshFrame();
    void buildFrame();
    void showStep();
    void buildPage();
    void closeWindow();
    static void markDone();

    SetupModel* m_model;
    TunnelManager* m_tunnelManager;
    QStackedLayout* m_stack;
    WelcomeView* m_welcome = nullptr;
    QWidget* m_frame = nullptr;
    StepList* m_stepList = nullptr;
    QScrollArea* m_scroll = nullptr;
    QPointer<QWidget> m_page;
    std::optional<SetupStep> m_pageStep;
    ActionButton* m_cancel = nullptr;
    ActionButton* m_back = nullptr;
    ActionButton* m_next = nullptr;
};
