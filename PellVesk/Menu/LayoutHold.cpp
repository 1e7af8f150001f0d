#include "LayoutHold.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

LayoutHold::LayoutHold(QWidget* area, int restMs)
    : QObject(area)
    , m_area(area)
    , m_restMs(restMs)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(restMs);
    connect(&m_rest, &QTimer::timeout, this, &LayoutHold::release);
    // The pointer's events go to whichever widget is under it, the panel's
    // rows and buttons and the menus they open: the application sees them all.
    QCoreApplication::instance()->installEventFilter(this);
    area->installEventFilter(this);
}

LayoutHold::~LayoutHold()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool LayoutHold::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The same event passes once for each widget it is offered to.
        if (watched->isWidgetType())
            pointerAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        break;
    case QEvent::Wheel:
        if (watched->isWidgetType())
            pointerAt(static_cast<QWheelEvent*>(event)->globalPosition().toPoint());
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        // These come while widgets are hidden or torn down as well: what
        // waited takes its place once that is over.
        if (watched == m_area && m_holding) {
            m_rest.stop();
            m_holding = false;
            QTimer::singleShot(0, this, &LayoutHold::released);
        }
        break;
    default:
        break;
    }
    return false;
}

void LayoutHold::setShown(QWidget* w, bool shown, bool keepRoom)
{
    QSizePolicy policy = w->sizePolicy();
    if (policy.retainSizeWhenHidden() != keepRoom) {
        policy.setRetainSizeWhenHidden(keepRoom);
        w->setSizePolicy(policy);
    }
    w->setVisible(shown);
}

void LayoutHold::pointerAt(const QPoint& global)
{
    if (!m_area || !m_area->isVisible())
        return;
    if (!m_area->rect().contains(m_area->mapFromGlobal(global))) {
        release();
        return;
    }
    m_holding = true;
    m_rest.start();
}

void LayoutHold::release()
{
    m_rest.stop();
    if (!m_holding)
        return;
    m_holding = false;
    emit released();
}
