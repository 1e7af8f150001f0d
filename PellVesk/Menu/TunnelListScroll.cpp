#include "TunnelListScroll.h"

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>

TunnelListScroll::TunnelListScroll(QWidget* list, QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setWidget(list);
    list->setAutoFillBackground(false);
}

void TunnelListScroll::setHeightLimit(int limit)
{
    if (limit == m_limit)
        return;
    m_limit = limit;
    // Without a limit the whole list shows: no scroll bar, not even for the
    // moment a change of the rows takes to reach the panel.
    setVerticalScrollBarPolicy(limit < 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateGeometry();
}

int TunnelListScroll::naturalHeight() const
{
    const QWidget* list = widget();
    if (!list)
        return 0;
    // The area spans its parent (the panel's fixed width), less the scroll
    // bar while there is one; the parent's width holds before any layout.
    int w = parentWidget() ? parentWidget()->width() : list->sizeHint().width();
    if (verticalScrollBar()->isVisible())
        w = viewport()->width();
    const int h = list->hasHeightForWidth() ? list->heightForWidth(w) : -1;
    return h >= 0 ? h : list->sizeHint().height();
}

QSize TunnelListScroll::sizeHint() const
{
    const int width = widget() ? widget()->sizeHint().width() : 0;
    int height = naturalHeight();
    if (m_limit >= 0)
        height = std::min(height, m_limit);
    return {width, height};
}

QSize TunnelListScroll::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

bool TunnelListScroll::event(QEvent* event)
{
    // The list's rows came, went or changed height: so does this area.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::event(event);
}

void TunnelListScroll::settle()
{
    if (!isVisible() || !widget())
        return;
    // The list is the top of a layout of its own, under this area, under the
    // panel's: left to the event loop, a change of its rows would reach the
    // panel over several rounds (list, this area, the panel, the list again),
    // the rows squeezed into the old height and a scroll bar flashing up
    // meanwhile. Each layout is brought up to date here, bottom to top.
    if (QLayout* rows = widget()->layout())
        rows->activate();
    updateGeometry();
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->layout())
            w->layout()->activate();
    }
}

bool TunnelListScroll::eventFilter(QObject* watched, QEvent* event)
{
    // A row changed its height (a status line came or wrapped).
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        settle();
    return QScrollArea::eventFilter(watched, event);
}

void TunnelListScroll::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Wrapped lines take a height that follows the width.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

bool TunnelListScroll::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::viewportEvent(event);
}
