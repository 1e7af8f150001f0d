/*
 * Makes one support window on demand and keeps it, hidden rather than deleted, for the rest of the
 * run. showSupportWindow creates it once through theWindow, then restores it from minimized and
 * brings it forward. The window's geometry is stored in the defaults as a map of x, y, width and
 * height. Moves and resizes while visible restart a 400 ms single-shot timer that saves it. Hiding
 * or closing saves at once. Nothing is saved until the constructor has placed the window.
 */
#include "SupportWindow.h"

#include "Defaults.h"
#include "SupportManager.h"
#include "SupportView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

// A QPointer, so it turns null if the window is ever deleted, and the next showSupportWindow then
// builds a new one.
QPointer<SupportWindow> theWindow;

}  // namespace

SupportWindow::SupportWindow(SupportManager* manager)
    : QWidget(nullptr)
    , m_view(new SupportView(manager, this))
{
    setObjectName(QStringLiteral("supportWindow"));
    setWindowTitle(manager->configuration().app.prefix() + QStringLiteral("Vesk – Support"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Closing hides; the window lives for the run.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A tray application keeps running when its last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumSize(m_view->minimumSize());

    // Debounce: a drag sends many move events, and each one restarts the timer, so the save runs
    // once, 400 ms after the last.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(400);
    connect(&m_saveTimer, &QTimer::timeout, this, &SupportWindow::saveGeometry);

    // Used when nothing valid is saved. The window is centred on the primary screen's free area.
    // For example, 0,0 1920x1040 has centre (959,519), which puts an 820x600 frame at (550,220).
    resize(820, 600);
    if (const std::optional<QRect> saved = savedGeometry()) {
        setGeometry(*saved);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Until here saveGeometry does nothing, so the default size set above is never written back.
    m_placed = true;
}

std::optional<QRect> SupportWindow::savedGeometry()
{
    const std::optional<QVariantMap> stored = Defaults::standard().dictionaryValue(QString::fromLatin1(geometryKey));
    if (!stored)
        return std::nullopt;
    // One flag per field: a missing or non-numeric entry leaves its flag false, and the whole
    // value is rejected.
    bool ok[4] = {};
    const QRect rect(stored->value(QStringLiteral("x")).toInt(&ok[0]), stored->value(QStringLiteral("y")).toInt(&ok[1]),
                     stored->value(QStringLiteral("width")).toInt(&ok[2]),
                     stored->value(QStringLiteral("height")).toInt(&ok[3]));
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || rect.width() <= 0 || rect.height() <= 0)
        return std::nullopt;
    // A rectangle that lies on no current screen, such as one saved on a monitor that is now gone,
    // yields nullopt, so the constructor centres the window instead.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(rect))
            return rect;
    return std::nullopt;
}

void SupportWindow::saveGeometry()
{
    if (!m_placed)
        return;
    const QRect rect = geometry();
    Defaults::standard().setValue(QString::fromLatin1(geometryKey),
                                  QVariantMap{{QStringLiteral("x"), rect.x()},
                                              {QStringLiteral("y"), rect.y()},
                                              {QStringLiteral("width"), rect.width()},
                                              {QStringLiteral("height"), rect.height()}});
}

void SupportWindow::closeEvent(QCloseEvent* event)
{
    // With WA_DeleteOnClose off, accepting only hides the window. hideEvent then saves again.
    saveGeometry();
    event->accept();
}

void SupportWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Moves during construction or while hidden start no timer.
    if (isVisible())
        m_saveTimer.start();
}

void SupportWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        m_saveTimer.start();
}

void SupportWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The pending timed save is dropped because the geometry is written right away.
    m_saveTimer.stop();
    saveGeometry();
}

void showSupportWindow(SupportManager* manager)
{
    if (!theWindow) {
        // A null manager can only be refused on the first call; after that the manager argument is
        // ignored.
        if (!manager)
            return;
        theWindow = new SupportWindow(manager);
    }
    SupportWindow* window = theWindow;
    // show() alone leaves a minimized window minimized, so that flag is cleared first.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

SupportWindow* supportWindow()
{
    return theWindow;
}

void openSupportWindowOnRequest(SupportManager* manager)
{
    static const char* const opens = "pellvesk.supportWindowOpens";
    // The property marks this manager as already connected, so repeated calls add no second
    // connection. The connection's context is the manager, so it ends with the manager.
    if (!manager || manager->property(opens).toBool())
        return;
    manager->setProperty(opens, true);
    QObject::connect(manager, &SupportManager::windowRequested, manager, [manager] { showSupportWindow(manager); });
}
