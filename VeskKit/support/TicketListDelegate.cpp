/*
 * Paints each ticket-list item by letting the base delegate draw the item as usual, then asking
 * the callback for that row's TicketRow and drawing it on top. The row goes into the item's text
 * rectangle, in the view's palette and style.
 */
#include "TicketListDelegate.h"

#include "TicketRow.h"

#include <QApplication>
#include <QPainter>

TicketListDelegate::TicketListDelegate(RowAt rowAt, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_rowAt(std::move(rowAt))
{}

QRect TicketListDelegate::rowRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // As the view would place a widget on the item.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // Taken from the style's own hint, so the rectangle is worked out with the same option the
    // view uses.
    opt.showDecorationSelected = style->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, widget);
    return style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
}

void TicketListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const TicketRow* row = m_rowAt(index.row());
    // A row the callback gives no TicketRow for keeps only the base delegate's drawing.
    if (!row)
        return;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    row->paint(*painter, rowRect(option, index), widget ? widget->palette() : option.palette, *style);
}
