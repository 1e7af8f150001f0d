#include "SetupWizard.h"

#include "Defaults.h"
#include "DoneStep.h"
#include "HelperStep.h"
#include "SetupBar.h"
#include "ActionButton.h"
#include "Divider.h"
#include "SetupModel.h"
#include "StepList.h"
#include "TunnelManager.h"
#include "TunnelsStep.h"
#include "WelcomeView.h"
#include "WindowSurface.h"
#include "WireGuardStep.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The assistant's one window, kept for the whole run once made.
QPointer<QWidget>& windowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

QWidget* createWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(SetupWizard::windowTitle());
    window->setObjectName(QStringLiteral("SetupWindow"));
    // Closing only hides the window; it stays for the next show().
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* wizard = new SetupWizard(SetupModel::shared(), TunnelManager::shared(), window);
    wizard->setFixedSize(SetupWizard::windowWidth, SetupWizard::windowHeight);
    layout->addWidget(wizard, 0, Qt::AlignCenter);
    window->setFixedSize(SetupWizard::windowWidth, SetupWizard::windowHeight);

    // Centred on the screen at creation; later openings keep where the user put it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->move(available.center() - QPoint(SetupWizard::windowWidth / 2, SetupWizard::windowHeight / 2));
    }
    return window;
}

}  // namespace

SetupWizard::SetupWizard(SetupModel* model, TunnelManager* tunnelManager, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_tunnelManager(tunnelManager)
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("SetupWizard"));

    connect(model, &SetupModel::stepChanged, this, &SetupWizard::showStep);
    connect(model, &SetupModel::onboardingChanged, this, &SetupWizard::refreshFrame);
    connect(model, &SetupModel::statusChanged, this, &SetupWizard::refreshFrame);
    // The step list's marks follow the helper and the tunnels as the pages do.
    connect(tunnelManager, &TunnelManager::helperInstalledChanged, this, &SetupWizard::refreshFrame);
    connect(tunnelManager, &TunnelManager::helperCheckedChanged, this, &SetupWizard::refreshFrame);
    connect(tunnelManager, &TunnelManager::helperRefusesThisUserChanged, this, &SetupWizard::refreshFrame);
    connect(tunnelManager, &TunnelManager::tunnelsChanged, this, &SetupWizard::refreshFrame);

    // Only what the current step shows is built now: the welcome page opens
    // the first start, and the frame (step list, page area, footer) would
    // only hold up its first paint. It is made when a step needs it.
    showStep();
}

void SetupWizard::buildFrame()
{
    if (m_frame)
        return;
    m_frame = new QWidget;
    m_stepList = new StepList(m_model->step(), true);
    m_scroll = new QScrollArea;
    m_cancel = new ActionButton(QStringLiteral("Abbrechen – selbst einrichten"), ActionButton::Kind::Link);
    m_back = new ActionButton(QStringLiteral("Zurück"), ActionButton::Kind::Standard, ActionButton::Size::Large);
    m_next = new ActionButton(nextTitle(m_model->step()), ActionButton::Kind::Prominent, ActionButton::Size::Large);
    m_stepList->onStepChosen = [this](SetupStep step) { m_model->setStep(step); };

    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The page's controls are the Tab stops; the area scrolls to the one in focus.
    m_scroll->setFocusPolicy(Qt::NoFocus);

    auto* columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(m_stepList);
    columns->addWidget(new Divider(Qt::Vertical));
    columns->addWidget(m_scroll, 1);

    auto* footer = new SetupBar;
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 12, 20, 12);
    footerRow->setSpacing(10);
    footerRow->addWidget(m_cancel);
    footerRow->addStretch(1);
    footerRow->addWidget(m_back);
    footerRow->addWidget(m_next);

    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    frameLayout->addLayout(columns, 1);
    frameLayout->addWidget(new Divider(Qt::Horizontal));
    frameLayout->addWidget(footer);

    // Behind the welcome page where that was made first, as it always stood.
    m_stack->insertWidget(0, m_frame);

    connect(m_cancel, &QPushButton::clicked, this, &SetupWizard::dismiss);
    connect(m_back, &QPushButton::clicked, this, &SetupWizard::back);
    connect(m_next, &QPushButton::clicked, this, &SetupWizard::next);
    refreshFrame();
}

StepList* SetupWizard::stepList() const
{
    const_cast<SetupWizard*>(this)->buildFrame();
    return m_stepList;
}

ActionButton* SetupWizard::cancelLink() const
{
    const_cast<SetupWizard*>(this)->buildFrame();
    return m_cancel;
}

ActionButton* SetupWizard::backButton() const
{
    const_cast<SetupWizard*>(this)->buildFrame();
    return m_back;
}

ActionButton* SetupWizard::nextButton() const
{
    const_cast<SetupWizard*>(this)->buildFrame();
    return m_next;
}

// --- Opening --------------------------------------------------------------

SetupStep SetupWizard::chooseStep(std::optional<SetupStep> step, bool onboarding, const SetupProgress& progress)
{
    if (onboarding)
        return SetupStep::welcome;
    if (step)
        return *step;
    return progress.nextStep();
}

SetupWizard::LaunchAction SetupWizard::launchAction(bool setupDone, bool helperInstalled, bool hasTunnels)
{
    if (setupDone)
        return helperInstalled ? LaunchAction::nothing : LaunchAction::open;
    if (helperInstalled && hasTunnels)
        return LaunchAction::markDone;
    return LaunchAction::openOnboarding;
}

QWidget* SetupWizard::window()
{
    return windowSlot().data();
}

void SetupWizard::show(std::optional<SetupStep> step, bool onboarding)
{
    SetupModel* model = SetupModel::shared();
    QPointer<QWidget>& slot = windowSlot();
    // Shown while it was closed (or never there): a new opening.
    const bool opensAnew = !slot || !slot->isVisible();
    // The detection runs here, on the GUI thread; it only looks at a few paths.
    model->refreshStatus();
    if (opensAnew)
        model->forgetFailure();
    model->setOnboarding(onboarding);
    TunnelManager* manager = TunnelManager::shared();
    model->setStep(chooseStep(step, onboarding, SetupProgress::of(model->status(), *manager)));

    if (!slot)
        slot = createWindow();
    else if (opensAnew)
        if (auto* wizard = slot->findChild<SetupWizard*>())
            wizard->startAfresh();

    QWidget* window = slot.data();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    // Often the first window of a start: its pixels are mapped before the
    // paint that fills them (see WindowSurface).
    WindowSurface::prefault(window);
    window->raise();
    window->activateWindow();
}

void SetupWizard::showIfNeeded()
{
    TunnelManager* manager = TunnelManager::shared();
    // The rule needs to know whether the helper runs; the manager finds out
    // off the GUI thread, and the rule is applied once it knows.
    if (!manager->helperChecked()) {
        QObject::connect(
            manager, &TunnelManager::helperCheckedChanged, manager, [] { showIfNeeded(); }, Qt::SingleShotConnection);
        return;
    }
    switch (launchAction(isSetupDone(), manager->helperInstalled(), !manager->tunnels().isEmpty())) {
    case LaunchAction::nothing:
        break;
    case LaunchAction::markDone:
        markDone();
        break;
    case LaunchAction::open:
        show(std::nullopt, false);
        break;
    case LaunchAction::openOnboarding:
        show(std::nullopt, true);
        break;
    }
}

bool SetupWizard::isSetupDone()
{
    return Defaults::standard().boolValue(QString::fromLatin1(setupDoneKey)).value_or(false);
}

void SetupWizard::markDone()
{
    Defaults::standard().setValue(QString::fromLatin1(setupDoneKey), true);
}

SetupProgress SetupWizard::progress() const
{
    return SetupProgress::of(m_model->status(), *m_tunnelManager);
}

// --- Footer rules ---------------------------------------------------------

bool SetupWizard::showsFrame(SetupStep step)
{
    return step != SetupStep::welcome;
}

bool SetupWizard::showsCancelLink(bool onboarding, SetupStep step)
{
    return onboarding && step != SetupStep::done;
}

bool SetupWizard::showsBack(SetupStep step)
{
    return rawValue(step) >= rawValue(SetupStep::helper);
}

QString SetupWizard::nextTitle(SetupStep step)
{
    return step == SetupStep::done ? QStringLiteral("Fertig") : QStringLiteral("Weiter");
}

// --- Navigation -----------------------------------------------------------

void SetupWizard::start()
{
    m_model->setStep(SetupStep::wireguard);
}

void SetupWizard::back()
{
    if (const std::optional<SetupStep> before = setupStepFromRawValue(rawValue(m_model->step()) - 1))
        m_model->setStep(*before);
}

void SetupWizard::next()
{
    if (m_model->step() == SetupStep::done) {
        markDone();
        closeWindow();
        return;
    }
    if (const std::optional<SetupStep> after = setupStepFromRawValue(rawValue(m_model->step()) + 1))
        m_model->setStep(*after);
}

void SetupWizard::dismiss()
{
    markDone();
    closeWindow();
}

void SetupWizard::closeWindow()
{
    // Only the assistant's own window is closed, and only when it exists.
    if (QWidget* window = windowSlot().data(); window && window->isAncestorOf(this))
        window->close();
}

// --- Drawing --------------------------------------------------------------

ActionButton* SetupWizard::defaultButton() const
{
    if (!showsFrame(m_model->step()))
        return m_welcome ? m_welcome->startButton() : nullptr;
    return nextButton();
}

void SetupWizard::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (returnKey && modifiers == Qt::NoModifier) {
        if (ActionButton* button = defaultButton(); button && button->isVisible() && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void SetupWizard::showStep()
{
    const SetupStep step = m_model->step();
    if (!showsFrame(step)) {
        if (!m_welcome) {
            m_welcome = new WelcomeView([this] { start(); }, [this] { dismiss(); });
            m_stack->addWidget(m_welcome);
        }
        m_stack->setCurrentWidget(m_welcome);
    } else {
        buildFrame();
        m_stack->setCurrentWidget(m_frame);
        // A new step gets a new page: leaving a page drops its view state.
        if (!m_page || m_pageStep != step)
            buildPage();
    }
    refreshFrame();
}

void SetupWizard::startAfresh()
{
    if (showsFrame(m_model->step()))
        buildPage();
}

void SetupWizard::buildPage()
{
    buildFrame();
    const SetupStep step = m_model->step();
    QWidget* page = nullptr;
    switch (step) {
    case SetupStep::welcome:
        return;
    case SetupStep::wireguard:
        page = new WireGuardStep(m_model);
        break;
    case SetupStep::helper:
        page = new HelperStep(m_model, m_tunnelManager);
        break;
    case SetupStep::tunnels:
        page = new TunnelsStep(m_tunnelManager, false, nullptr, m_model);
        break;
    case SetupStep::done:
        page = new DoneStep(m_model, m_tunnelManager);
        break;
    }

    // Padded 32 by 28, at most 760 wide, at the leading edge of the scrolling area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("SetupPageArea"));
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* padded = new QWidget;
    padded->setMaximumWidth(760);
    auto* paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(32, 28, 32, 28);
    paddedLayout->setSpacing(0);
    paddedLayout->addWidget(page);
    paddedLayout->addStretch(1);
    row->addWidget(padded, 1);

    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old)
        old->deleteLater();
    m_page = page;
    m_pageStep = step;
}

void SetupWizard::refreshFrame()
{
    if (!m_frame)
        return;  // made, and brought up to date, when a step shows it
    const SetupStep step = m_model->step();
    m_stepList->setStep(step);
    // A step behind the current one is ticked only where its page has nothing missing.
    m_stepList->setProgress(progress());
    m_cancel->setVisible(showsCancelLink(m_model->onboarding(), step));
    m_back->setVisible(showsBack(step));
    m_next->setText(nextTitle(step));
}
