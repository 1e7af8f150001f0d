#include "UpdateWindow.h"

#include "KitLanguage.h"
#include "UpdateManager.h"
#include "UpdateView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QPointer<UpdateWindow> updateWindow;

}  // namespace

UpdateWindow* UpdateWindow::current()
{
    return updateWindow;
}

UpdateWindow::UpdateWindow(UpdateManager& manager)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_manager(&manager)
{
    setWindowTitle(manager.appName() + QStringLiteral(" – ")
                   + kitText(QStringLiteral("Software-Update"), QStringLiteral("Software Update")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the size of its content and keeps it: no resizing.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new UpdateView(manager, this));
    // The program keeps one manager for the whole run; a window must not
    // outlive the manager it shows (tests make several).
    connect(&manager, &QObject::destroyed, this, [this] {
        if (updateWindow == this)
            updateWindow = nullptr;
        hide();
        deleteLater();
    });
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window (it is not deleted); a running check,
    // download or installation goes on.
    event->accept();
}

void presentUpdateWindow(UpdateManager& manager)
{
    if (!updateWindow) {
        updateWindow = new UpdateWindow(manager);
        updateWindow->adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = updateWindow->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            updateWindow->move(frame.topLeft());
        }
    }
    updateWindow->show();
    updateWindow->raise();
    updateWindow->activateWindow();
}

void openUpdateWindowOnRequest(UpdateManager& manager)
{
    static const char* const opens = "pellvesk.updateWindowOpens";
    if (manager.property(opens).toBool())
        return;
    manager.setProperty(opens, true);
    QObject::connect(&manager, &UpdateManager::windowRequested, &manager, [&manager] { presentUpdateWindow(manager); });
}

void closeUpdateWindow()
{
    if (updateWindow)
        updateWindow->close();
}
