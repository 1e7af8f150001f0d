#include "PellVeskApp.h"

#include "AfterFirstPaint.h"
#include "ErrorReporter/ErrorReporter.h"
#include "KitConfiguration.h"
#include "support/SupportManager.h"
#include "support/SupportWindow.h"
#include "MenuBarIconName.h"
#include "MenuPanel.h"
#include "SetupWizard.h"
#include "Symbols.h"
#include "TunnelManager.h"
#include "VeskApp.h"
#include "VeskColor.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLoggingCategory>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// Off unless asked for (QT_LOGGING_RULES="pellvesk.startup.debug=true"): the
// start-up benchmark reads it.
Q_LOGGING_CATEGORY(startupLog, "pellvesk.startup", QtWarningMsg)

// The import's open panel: one or more existing .conf files. It opens where
// the last import took its files from, for as long as this run goes.
QStringList chooseConfigFilesInDialog()
{
    static QString lastFolder;
    const std::unique_ptr<QFileDialog> dialog = PellVeskApp::importDialog(lastFolder);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog->selectedFiles();
    if (!chosen.isEmpty())
        lastFolder = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

}  // namespace

QString PellVeskApp::importStartFolder(const QString& lastFolder)
{
    // Never the working folder: started from the desktop's autostart, that is "/".
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        return lastFolder;
    return QDir::homePath();
}

std::unique_ptr<QFileDialog> PellVeskApp::importDialog(const QString& lastFolder)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("WireGuard-Konfiguration importieren"),
                                                importStartFolder(lastFolder));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("WireGuard-Konfiguration (*.conf)"));
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    return dialog;
}

const KitConfiguration& PellVeskApp::kitConfiguration()
{
    static const KitConfiguration configuration(VeskApp::pell, QStringLiteral("PELL"),
                                                KitConfiguration::productionServer(),
                                                KitConfiguration::productionPublicKey());
    return configuration;
}

PellVeskApp::PellVeskApp(ManagerSource tunnelManager, UpdaterSource updater, QObject* parent)
    : QObject(parent)
    , m_source(std::move(tunnelManager))
{
    m_sinceStart.start();
    // The tray's panel is the only window; hiding it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    kitConfiguration();
    // The updater next; making it starts its automatic checks.
    m_updates = updater ? updater() : UpdateManager::shared(kitConfiguration());
    // A release an automatic check finds brings up the update window.
    if (m_updates)
        openUpdateWindowOnRequest(*m_updates);

    // The support desk, then the error reporter with it; the reporter's
    // crash check runs on its own thread. An application given a manager of
    // its own (tests) starts no reporter: its reports would go to the maker.
    if (!m_source) {
        SupportManager* support = SupportManager::shared(kitConfiguration());
        openSupportWindowOnRequest(support);
        ErrorReporter::start(kitConfiguration(), support->deskForErrorReports());
    }

    // The setup assistant's start-up check, queued: it runs once the event
    // loop does. The assistant works with the shared manager, so an
    // application given a manager of its own (tests) leaves it out.
    if (!m_source)
        QTimer::singleShot(0, this, [] { SetupWizard::showIfNeeded(); });

    // The scene is set up once the event loop runs: only then is the manager
    // created, and with it the restoring of the last run's tunnels.
    QTimer::singleShot(0, this, &PellVeskApp::installSceneAfterFirstWindow);
}

void PellVeskApp::installSceneAfterFirstWindow()
{
    // When the start-up check has just opened the assistant, it is the first
    // thing the user sees: it is painted before the panel and the tray are
    // built, which would otherwise hold its pixels up. Should it not be
    // painted soon (nothing exposed it), the scene does not wait for it.
    QWidget* assistant = m_source ? nullptr : SetupWizard::window();
    if (!assistant || !assistant->isVisible()) {
        installScene();
        return;
    }
    constexpr int longestWaitMs = 500;
    auto* watch = new AfterFirstPaint(assistant, longestWaitMs, this);
    connect(watch, &AfterFirstPaint::done, this, &PellVeskApp::installScene);
}

TunnelManager* PellVeskApp::tunnelManager() const
{
    return m_tunnelManager;
}

UpdateManager* PellVeskApp::updates() const
{
    return m_updates;
}

PellVeskApp::~PellVeskApp()
{
    delete m_tray;
    delete m_panel;
}

void PellVeskApp::installScene()
{
    if (m_sceneInstalled)
        return;
    m_sceneInstalled = true;
    m_tunnelManager = m_source ? m_source() : TunnelManager::shared();
    // The shared manager imports through the desktop's file dialog; a manager
    // handed in (tests) keeps the chooser it was made with.
    if (!m_source)
        m_tunnelManager->setConfigFileChooser(chooseConfigFilesInDialog);

    // The support desk the menu's badge and "Support …" lead to; made here
    // unless the start-up made it already.
    SupportManager::shared(kitConfiguration());

    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    m_panel =
        new MenuPanel(m_tunnelManager, trayAvailable ? MenuPanel::Mode::popup : MenuPanel::Mode::window, m_updates);
    connect(m_panel, &MenuPanel::terminateRequested, this, &PellVeskApp::terminate);
    // The helper screen's "Einrichtungsassistent öffnen" (with the shared manager, as above).
    if (!m_source)
        connect(m_panel, &MenuPanel::setupAssistantRequested, this, [] { SetupWizard::show(std::nullopt, false); });
    connect(m_panel, &MenuPanel::shown, this, [this] {
        qCDebug(startupLog).noquote() << "panel shown at" << QDateTime::currentMSecsSinceEpoch()
                                      << "ms since the epoch," << m_sinceStart.elapsed()
                                      << "ms after the application object";
    });

    if (trayAvailable) {
        m_tray = new QSystemTrayIcon;
        m_tray->setToolTip(QStringLiteral("PellVesk"));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                m_panel->toggle(m_tray->geometry());
        });
    }
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::tunnelsChanged, this, &PellVeskApp::updateTrayIcon);
    updateTrayIcon();
    if (m_tray) {
        m_tray->show();
    } else {
        m_panel->popUp(QRect());
        auto besideAssistant = [panel = QPointer<MenuPanel>(m_panel)] {
            QWidget* assistant = SetupWizard::window();
            if (!panel || !assistant || !assistant->isVisible())
                return;
            const QScreen* screen = assistant->screen() ? assistant->screen() : QGuiApplication::primaryScreen();
            if (screen)
                arrangeBesideAssistant(panel, assistant, screen->availableGeometry());
        };
        // The start-up check may have opened the assistant just before, or
        // opens it once the manager knows whether the helper runs (it waits
        // for that too, and was connected first).
        if (m_tunnelManager && !m_tunnelManager->helperChecked())
            connect(m_tunnelManager, &TunnelManager::helperCheckedChanged, this, besideAssistant,
                    Qt::SingleShotConnection);
        else
            besideAssistant();
    }
    emit sceneInstalled();
}

std::optional<std::pair<QPoint, QPoint>> PellVeskApp::sideBySide(const QSize& panel, const QSize& assistant,
                                                                 const QRect& available)
{
    // Room for the window frames the desktop adds between and around them.
    constexpr int gap = 24;
    const int width = panel.width() + gap + assistant.width();
    const int height = std::max(panel.height(), assistant.height());
    if (width > available.width() || height > available.height())
        return std::nullopt;
    const int left = available.left() + (available.width() - width) / 2;
    const int top = available.top() + (available.height() - height) / 2;
    return std::make_pair(QPoint(left, top), QPoint(left + panel.width() + gap, top));
}

void PellVeskApp::arrangeBesideAssistant(QWidget* panel, QWidget* assistant, const QRect& available)
{
    if (const auto places = sideBySide(panel->frameGeometry().size(), assistant->frameGeometry().size(), available)) {
        panel->move(places->first);
        assistant->move(places->second);
        return;
    }
    // No room for both: the assistant, which leads through the setting up,
    // stays above the panel.
    assistant->raise();
    assistant->activateWindow();
}

void PellVeskApp::bringToFront()
{
    QWidget* assistant = SetupWizard::window();
    if (assistant && assistant->isVisible()) {
        assistant->setWindowState(assistant->windowState() & ~Qt::WindowMinimized);
        assistant->raise();
        assistant->activateWindow();
        return;
    }
    // Not yet there: the scene shows itself once it is installed.
    if (!m_panel)
        return;
    m_panel->setWindowState(m_panel->windowState() & ~Qt::WindowMinimized);
    m_panel->popUp(m_tray ? m_tray->geometry() : QRect());
}

void PellVeskApp::updateTrayIcon()
{
    const QString name = menuBarIconName(m_tunnelManager ? m_tunnelManager->tunnels() : QList<Tunnel>{});
    if (name == m_trayIconName)
        return;
    m_trayIconName = name;
    if (m_tray) {
        // The tray's panel may be light or dark, whatever our palette says:
        // the icon carries its own rim, and the brand blue of the light look.
        m_tray->setIcon(Symbols::trayIcon(name, VeskColor::fromHex(VeskApp(VeskApp::pell).color().light())));
    }
}

void PellVeskApp::terminate()
{
    // exit() rather than quit(): quitting would first offer every window a
    // close, and the panel's own close ends the program too.
    QCoreApplication::exit(0);
}
