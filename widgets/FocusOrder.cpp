#include "FocusOrder.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

namespace {

bool isTabStop(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

class Collector {
public:
    explicit Collector(QWidget* root)
        : m_root(root)
    {}

    QList<QWidget*> stops()
    {
        children(m_root);
        return m_stops;
    }

private:
    void widget(QWidget* w)
    {
        if (!w || w->isWindow() || m_seen.contains(w))
            return;
        m_seen.insert(w);
        if (isTabStop(w))
            m_stops.append(w);
        children(w);
    }

    void children(QWidget* w)
    {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            widget(scroll->widget());
            return;
        }
        // An editor's or a list's insides are its own business.
        if (qobject_cast<QAbstractScrollArea*>(w))
            return;
        if (w->layout())
            layout(w->layout());
        // What the layouts do not place, in the order it was made.
        for (QObject* child : w->children())
            if (auto* cw = qobject_cast<QWidget*>(child))
                widget(cw);
    }

    void layout(QLayout* l)
    {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem* item = l->itemAt(i);
            if (item->widget())
                widget(item->widget());
            else if (item->layout())
                layout(item->layout());
        }
    }

    QWidget* m_root;
    QSet<QWidget*> m_seen;
    QList<QWidget*> m_stops;
};

bool isInside(const QWidget* widget, const QWidget* root)
{
    return widget == root || root->isAncestorOf(widget);
}

}  // namespace

namespace FocusOrder {

void followLayout(QWidget* root)
{
    if (!root)
        return;
    const QList<QWidget*> stops = Collector(root).stops();
    if (stops.isEmpty())
        return;
    // The Tab stop before root in the window's chain, where root's own begin.
    QWidget* before = nullptr;
    for (QWidget* w = root->previousInFocusChain(); w && w != root; w = w->previousInFocusChain()) {
        if (!isInside(w, root) && isTabStop(w)) {
            before = w;
            break;
        }
    }
    QWidget* previous = before;
    if (!previous) {
        // Nothing before root takes the keyboard: its stops begin right after
        // root itself, so that Tab into the window meets the first of them
        // first, not wherever in the chain the first happened to be made.
        // (Qt orders only widgets that take the focus.)
        const Qt::FocusPolicy policy = root->focusPolicy();
        root->setFocusPolicy(Qt::TabFocus);
        QWidget::setTabOrder(root, stops.first());
        root->setFocusPolicy(policy);
    }
    for (QWidget* stop : stops) {
        if (previous)
            QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

}  // namespace FocusOrder
