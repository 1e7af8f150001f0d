/*
 * Implements a wrapping QLayout. Items stay in insertion order in m_items, and a single routine,
 * arrange, both measures for heightForWidth and places items for setGeometry, line by line. A line
 * takes items at their hint width, capped at the available width, until the next item would
 * overflow it. The items on that line that expand horizontally then share the width left over, up
 * to their maximum, and each item is centred vertically in its line. Empty items are skipped
 * throughout.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent)
    , m_horizontal(horizontalSpacing)
    , m_vertical(verticalSpacing)
{
    // There are no margins unless they are set afterwards.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items: each is taken out, then deleted.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    // An out-of-range index gives nullptr, which is how QLayout callers find the end.
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    // After a removal the cached geometry is stale, so the layout is invalidated.
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

int FlowLayout::heightForWidth(int width) const
{
    // A measuring pass only: apply is false, so no item is moved.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item allows; every item then has a line of its own.
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0, height = 0, shown = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing goes only between shown items: widths of 40, 50 and 30 with spacing 6 give 132.
        width += hint.width() + (shown++ ? m_horizontal : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // The room is at least 1, so a zero or negative width still yields lines.
    const int room = std::max(1, area.width());
    struct Placed {
        QLayoutItem* item;
        int width;
        int height;
    };
    int y = area.y();
    qsizetype next = 0;
    while (next < m_items.size()) {
        // Fill one line: at least one item, then as many as fit at their hint.
        QList<Placed> line;
        int used = 0;
        for (; next < m_items.size(); ++next) {
            QLayoutItem* item = m_items[next];
            if (item->isEmpty())
                continue;
            // Each width is the larger of hint and minimum, capped at the room, so a wide item
            // still fits on a line of its own.
            const int width = std::min(room, std::max(item->sizeHint().width(), item->minimumSize().width()));
            const int needed = width + (line.isEmpty() ? 0 : m_horizontal);
            // The first item of a line is always taken, so every pass makes progress.
            if (!line.isEmpty() && used + needed > room)
                break;
            line.append({item, width, 0});
            used += needed;
        }
        // A line is empty only when all the remaining items are empty.
        if (line.isEmpty())
            break;
        // What is left goes to the items that grow across.
        const int growing = int(std::count_if(
            line.begin(), line.end(), [](const Placed& p) { return p.item->expandingDirections() & Qt::Horizontal; }));
        int left = room - used;
        int height = 0;
        for (Placed& p : line) {
            if (growing > 0 && (p.item->expandingDirections() & Qt::Horizontal)) {
                // The share is an integer quotient: 25 px left over among 2 growing items gives 12
                // each.
                const int share = left / growing;
                // Growth stops at the item's maximum width, but never shrinks the item below the
                // width it was placed at.
                p.width = std::min(p.width + share, std::max(p.width, p.item->maximumSize().width()));
            }
            // Heights are worked out after widening, so height-for-width items wrap at their final
            // width.
            p.height = p.item->hasHeightForWidth() ? p.item->heightForWidth(p.width) : p.item->sizeHint().height();
            height = std::max(height, p.height);
        }
        if (apply) {
            int x = area.x();
            for (const Placed& p : line) {
                p.item->setGeometry(QRect(x, y + (height - p.height) / 2, p.width, p.height));
                x += p.width + m_horizontal;
            }
        }
        y += height + m_vertical;
    }
    // The spacing added after the last line is taken back; with no lines the height is 0.
    const int height = y > area.y() ? y - m_vertical - area.y() : 0;
    const QMargins m = contentsMargins();
    return height + m.top() + m.bottom();
}
