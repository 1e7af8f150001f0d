#include "MenuPanel.h"

#include "ContentView.h"
#include "HelperSetupView.h"
#include "PaletteStyle.h"
#include "TunnelListScroll.h"
#include "TunnelManager.h"
#include "WindowSurface.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A tray click arrives right after the focus loss it caused.
constexpr qint64 reopenGuardMs = 300;
// Distance between the panel and the tray icon, and the screen's edges.
constexpr int gap = 4;
// A scrolling tunnel list shows at least this much, however small the screen.
constexpr int smallestList = 120;
// Room a window manager's title bar takes, until the window shows its own.
constexpr int guessedTitleBar = 40;

}  // namespace

MenuPanel::MenuPanel(TunnelManager* tunnelManager, Mode mode, UpdateManager* updates, QWidget* parent)
    : QWidget(parent)
    , m_tunnelManager(tunnelManager)
    , m_mode(mode)
    , m_updates(updates)
{
    setObjectName(QStringLiteral("menuPanel"));
    setWindowTitle(QStringLiteral("PellVesk"));
    if (mode == Mode::popup)
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    else
        setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    // The window takes the size its content asks for, and follows it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const int border = mode == Mode::popup ? 1 : 0;
    layout->setContentsMargins(border, border, border, border);
    layout->setSpacing(0);
    if (m_tunnelManager)
        connect(m_tunnelManager, &TunnelManager::helperInstalledChanged, this, &MenuPanel::showContent);
    showContent();
}

ContentView* MenuPanel::contentView() const
{
    return qobject_cast<ContentView*>(m_content);
}

HelperSetupView* MenuPanel::helperSetupView() const
{
    return qobject_cast<HelperSetupView*>(m_content);
}

void MenuPanel::showContent()
{
    const bool installed = m_tunnelManager && m_tunnelManager->helperInstalled();
    if (m_content && (installed ? contentView() != nullptr : helperSetupView() != nullptr))
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    if (installed) {
        auto* menu = new ContentView(m_tunnelManager, this, SupportManager::shared(), m_updates);
        connect(menu, &ContentView::terminateRequested, this, &MenuPanel::terminateRequested);
        // The file dialog took the focus and with it the popup: it comes back
        // at its icon, with the new rows or the refusals.
        connect(menu, &ContentView::importFinished, this, [this] {
            if (m_mode == Mode::popup)
                popUp(m_anchor);
        });
        m_content = menu;
    } else {
        auto* setup = new HelperSetupView(m_tunnelManager, this);
        connect(setup, &HelperSetupView::terminateRequested, this, &MenuPanel::terminateRequested);
        connect(setup, &HelperSetupView::setupAssistantRequested, this, &MenuPanel::setupAssistantRequested);
        m_content = setup;
    }
    layout()->addWidget(m_content);
    m_content->show();
}

QRect MenuPanel::placement(const QSize& size, const QRect& anchor, const QRect& available)
{
    const bool iconBelowMiddle = anchor.center().y() > available.center().y();
    int x = anchor.center().x() - size.width() / 2;
    int y = iconBelowMiddle ? std::min(anchor.top(), available.bottom() + 1) - gap - size.height()
                            : std::max(anchor.bottom() + 1, available.top()) + gap;
    x = std::clamp(x, available.left() + gap,
                   std::max(available.left() + gap, available.right() + 1 - gap - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return {QPoint(x, y), size};
}

const QScreen* MenuPanel::targetScreen() const
{
    const QScreen* screen = nullptr;
    if (m_mode == Mode::popup)
        screen = QGuiApplication::screenAt(m_anchor.center());
    else if (isVisible())
        screen = this->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

void MenuPanel::setScreenArea(const QRect& area)
{
    m_screenArea = area;
    fitToScreen();
}

QRect MenuPanel::screenArea() const
{
    if (m_screenArea.isValid())
        return m_screenArea;
    const QScreen* screen = targetScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void MenuPanel::fitToScreen()
{
    const ContentView* menu = contentView();
    TunnelListScroll* list = menu ? menu->tunnelListScroll() : nullptr;
    const QRect area = screenArea();
    if (!list || !area.isValid() || list->isHidden())
        return;
    int room = area.height();
    if (m_mode == Mode::popup)
        room -= 2 * gap;
    else
        room -=
            isVisible() && frameGeometry().height() > height() ? frameGeometry().height() - height() : guessedTitleBar;
    // Everything around the list keeps its height: the list takes what is left.
    const int around = sizeHint().height() - list->sizeHint().height();
    const int left = room - around;
    list->setHeightLimit(list->naturalHeight() <= left ? -1 : std::max(left, smallestList));
}

void MenuPanel::reposition()
{
    if (m_mode != Mode::popup)
        return;
    const QRect area = screenArea();
    if (!area.isValid())
        return;
    const QRect target = placement(size(), m_anchor, area);
    if (target.topLeft() != pos())
        move(target.topLeft());
}

void MenuPanel::popUp(const QRect& anchor)
{
    // Some trays do not tell where their icons are; the pointer is then as
    // close to the icon as anything.
    m_anchor = anchor.isValid() && !anchor.isEmpty() ? anchor : QRect(QCursor::pos(), QSize(1, 1));
    fitToScreen();
    adjustSize();
    reposition();
    show();
    WindowSurface::prefault(this);
    raise();
    activateWindow();
    emit shown();
}

void MenuPanel::toggle(const QRect& anchor)
{
    if (isVisible()) {
        hide();
        return;
    }
    if (m_sinceFocusLoss.isValid() && m_sinceFocusLoss.elapsed() < reopenGuardMs)
        return;
    popUp(anchor);
}

bool MenuPanel::event(QEvent* event)
{
    if (m_mode == Mode::popup && event->type() == QEvent::WindowDeactivate && isVisible()) {
        m_sinceFocusLoss.start();
        hide();
    }
    return QWidget::event(event);
}

void MenuPanel::keyPressEvent(QKeyEvent* event)
{
    if (m_mode == Mode::popup && event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuPanel::closeEvent(QCloseEvent* event)
{
    // Without a tray this window is the only way to the menu: closing it
    // ends PellVesk (the tunnels stay up, as with "Beenden").
    if (m_mode == Mode::window)
        emit terminateRequested();
    QWidget::closeEvent(event);
}

void MenuPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (m_mode == Mode::popup) {
        QColor edge = PaletteStyle::color(PaletteStyle::Tone::Primary, palette());
        edge.setAlphaF(PaletteStyle::isDark(palette()) ? 0.3f : 0.22f);
        painter.setPen(edge);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void MenuPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rows come and go while the panel is open: keep it on the screen, and
    // at the icon.
    fitToScreen();
    if (isVisible())
        reposition();
}
