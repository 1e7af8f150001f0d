#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct KitConfiguration;
class MenuPanel;
class QFileDialog;
class QSystemTrayIcon;
class QWidget;
class TunnelManager;
class UpdateManager;

// The application: its start-up sequence and its one scene, the tray icon
// with its panel. The constructor creates the application-wide kit objects
// and queues the scene; the scene, and with it the tunnel manager (which
// restores the tunnels of the last run), comes into being only once the event
// loop runs, after the constructor has returned.
class PellVeskApp : public QObject {
    Q_OBJECT
public:
    // Where the scene gets its manager; TunnelManager::shared() when empty.
    using ManagerSource = std::function<TunnelManager*()>;
    // Where the start-up gets the updater; UpdateManager::shared() of this
    // program's kit configuration when empty. Tests give one of their own:
    // the shared one checks the maker's real server.
    using UpdaterSource = std::function<UpdateManager*()>;

    explicit PellVeskApp(ManagerSource tunnelManager = {}, UpdaterSource updater = {}, QObject* parent = nullptr);
    ~PellVeskApp() override;

    // The kit configuration of this program, created once on first use.
    static const KitConfiguration& kitConfiguration();

    // The import's open panel, and the folder it opens at: that of the last
    // import while it is there, else the home folder.
    static std::unique_ptr<QFileDialog> importDialog(const QString& lastFolder);
    static QString importStartFolder(const QString& lastFolder);

    bool isSceneInstalled() const { return m_sceneInstalled; }
    // Null until the scene is installed.
    TunnelManager* tunnelManager() const;
    // Made by the constructor, right after the kit configuration.
    UpdateManager* updates() const;
    MenuPanel* panel() const { return m_panel; }
    // Null where no tray is available.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // The symbol the tray shows now.
    QString trayIconName() const { return m_trayIconName; }

    // Another start of PellVesk asked for us: the assistant comes to the
    // front when it is open, else the panel opens.
    void bringToFront();

    // Without a tray the panel opens as a window at start, while the
    // assistant may be open already: the two go side by side when the screen
    // has room for both, else the assistant stays on top.
    static void arrangeBesideAssistant(QWidget* panel, QWidget* assistant, const QRect& available);
    // Where the two go side by side, panel first; nothing when they do not fit.
    static std::optional<std::pair<QPoint, QPoint>> sideBySide(const QSize& panel, const QSize& assistant,
                                                               const QRect& available);

signals:
    void sceneInstalled();

private:
    void installSceneAfterFirstWindow();
    void installScene();
    void updateTrayIcon();
    void terminate();

    ManagerSource m_source;
    bool m_sceneInstalled = false;
    QPointer<TunnelManager> m_tunnelManager;
    QPointer<UpdateManager> m_updates;
    MenuPanel* m_panel = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QString m_trayIconName;
    QElapsedTimer m_sinceStart;
};
