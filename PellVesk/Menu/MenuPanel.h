#pragma once

#include "update/UpdateManager.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QWidget>

class ContentView;
class HelperSetupView;
class QScreen;
class TunnelManager;

// The tray's panel. As a popup it is a frameless window placed at the tray
// icon that closes when it loses focus; where no tray is available it is an
// ordinary window. It shows the menu (ContentView) while the helper is
// installed and the helper setup screen otherwise, and switches between them
// whenever the manager says the helper's state changed. It is never taller
// than its screen's free height: the tunnel list scrolls instead.
class MenuPanel : public QWidget {
    Q_OBJECT
public:
    enum class Mode { popup, window };

    // updates: the updater the menu offers (the shared one unless given).
    MenuPanel(TunnelManager* tunnelManager, Mode mode, UpdateManager* updates = UpdateManager::shared(),
              QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QWidget* content() const { return m_content; }
    ContentView* contentView() const;
    HelperSetupView* helperSetupView() const;

    // Opens the popup next to `anchor` (the tray icon's rectangle in global
    // coordinates), or closes it when it is open. A click on the tray icon
    // that has just taken the focus away (and so closed the panel) does not
    // open it again.
    void toggle(const QRect& anchor);
    void popUp(const QRect& anchor);

    // Where a panel of `size` goes for an icon at `anchor` on a screen whose
    // free area is `available`: centred under the icon (above it when the icon
    // sits in the lower half), kept inside the free area.
    static QRect placement(const QSize& size, const QRect& anchor, const QRect& available);
    // The free area of the screen the panel opens on; the real screen's
    // unless one is given here (tests).
    void setScreenArea(const QRect& area);
    QRect screenArea() const;

signals:
    void terminateRequested();
    void setupAssistantRequested();
    // The panel has been put on screen (for start-up timing).
    void shown();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showContent();
    void reposition();
    // The screen the panel opens on: the tray icon's, else its own or the first.
    const QScreen* targetScreen() const;
    // Where the panel would be taller than its screen's free height, its
    // tunnel list scrolls; header and footer stay on screen.
    void fitToScreen();

    QPointer<TunnelManager> m_tunnelManager;
    Mode m_mode;
    QPointer<UpdateManager> m_updates;
    QWidget* m_content = nullptr;
    QRect m_anchor;
    QRect m_screenArea;
    QElapsedTimer m_sinceFocusLoss;
};
