/*
 * Walks a widget tree depth first and collects text findings from geometry alone: children outside
 * their parent, widgets lower than their heightForWidth, and overlapping siblings placed by one
 * layout. Each finding names the widget by its path below root, joined by " > ", with rectangles
 * printed as (x,y w×h).
 */
#include "LayoutCheck.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QWidget>

namespace {

QString nameOf(const QWidget* widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString pathOf(const QWidget* widget, const QWidget* root)
{
    QStringList names;
    // Stops at root, which stays out of the path.
    for (const QWidget* w = widget; w && w != root; w = w->parentWidget())
        names.prepend(nameOf(w));
    return names.join(QLatin1String(" > "));
}

bool managedBy(const QLayout* layout, const QWidget* widget)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        // Nested layouts are searched too: a widget in a sub-layout is still placed by the
        // parent's layout.
        if (item->layout() && managedBy(item->layout(), widget))
            return true;
    }
    return false;
}

// A scroll area's viewport: its content may run past it downwards.
bool isViewport(const QWidget* widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    // For a viewport's children only left and right are checked, since scrolled content may lie
    // above or below the view.
    return area && area->viewport() == widget;
}

void check(const QWidget* parent, const QWidget* root, QStringList& problems)
{
    QList<const QWidget*> placed;
    for (const QObject* object : parent->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        // Top-level windows and widgets hidden under root are skipped together with everything
        // below them.
        if (!child || child->isWindow() || !child->isVisibleTo(root))
            continue;
        const QRect box = child->geometry();
        const QRect room = parent->rect();
        const bool inside =
            isViewport(parent) ? box.left() >= room.left() && box.right() <= room.right() : room.contains(box);
        if (!inside)
            problems.append(QStringLiteral("outside its parent: %1 %2 in %3")
                                .arg(pathOf(child, root), rectText(box), rectText(room)));
        // A widget of zero height is left out of this check, so collapsed widgets are not reported
        // as cut.
        if (child->hasHeightForWidth() && child->height() > 0) {
            const int needed = child->heightForWidth(child->width());
            if (needed > child->height())
                problems.append(QStringLiteral("cut: %1 %2 needs %3 px of height at its width")
                                    .arg(pathOf(child, root), rectText(box))
                                    .arg(needed));
        }
        // Only children placed by the parent's layout are compared for overlap; children
        // positioned by hand are not.
        if (managedBy(parent->layout(), child))
            placed.append(child);
        check(child, root, problems);
    }
    // Each pair is compared once: with three placed children the pairs are (0,1), (0,2) and (1,2).
    for (qsizetype i = 0; i < placed.size(); ++i) {
        for (qsizetype j = i + 1; j < placed.size(); ++j) {
            if (placed[i]->geometry().intersects(placed[j]->geometry()))
                problems.append(QStringLiteral("overlap: %1 %2 and %3 %4")
                                    .arg(pathOf(placed[i], root), rectText(placed[i]->geometry()),
                                         pathOf(placed[j], root), rectText(placed[j]->geometry())));
        }
    }
}

}  // namespace

QStringList layoutProblems(const QWidget* root)
{
    QStringList problems;
    // A null root gives an empty list.
    if (root)
        check(root, root, problems);
    return problems;
}

QString layoutReport(const QWidget* root)
{
    return layoutProblems(root).join(QLatin1Char('\n'));
}
