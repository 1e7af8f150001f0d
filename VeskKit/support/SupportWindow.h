#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class SupportManager;
class SupportView;

// The one support window: made at the first opening and kept for the rest of
// the run. Closing it only hides it; its place and size are kept in the
// defaults under "VeskKitSupport" and used again at the next start.
class SupportWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* geometryKey = "VeskKitSupport";

    explicit SupportWindow(SupportManager* manager);

    SupportView* view() const { return m_view; }
    // The saved geometry, unless it lies on no screen there is now.
    static std::optional<QRect> savedGeometry();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveGeometry();

    SupportView* m_view;
    QTimer m_saveTimer;
    bool m_placed = false;
};

// Brings the support window to the front, making it first. A later call uses
// neither its manager nor moves the window.
void showSupportWindow(SupportManager* manager);
// From now on every windowRequested of `manager` brings the window up. Once
// per manager: the app, the badge, the button and the menu each call it, and
// a later call for the same manager changes nothing.
void openSupportWindowOnRequest(SupportManager* manager);

// The window once it has been made; null before.
SupportWindow* supportWindow();
