#pragma once

#include <QWidget>

class UpdateManager;

// The one update window of the run: made at the first presentUpdateWindow()
// for that call's manager, hidden (not destroyed) when closed, and brought to
// the front by every later call. Its title keeps the language of the moment
// it was made.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    // The window, or null before the first presentUpdateWindow().
    static UpdateWindow* current();

    UpdateManager* manager() const { return m_manager; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend void presentUpdateWindow(UpdateManager& manager);
    explicit UpdateWindow(UpdateManager& manager);

    UpdateManager* m_manager;
};

// Makes the window when there is none, then shows, raises and activates it.
void presentUpdateWindow(UpdateManager& manager);
// From now on every windowRequested of `manager` presents the window. Once per
// manager: the app, the badge and the menu each call it, and a later call
// for the same manager changes nothing.
void openUpdateWindowOnRequest(UpdateManager& manager);
// Closes (hides) the window when there is one.
void closeUpdateWindow();
