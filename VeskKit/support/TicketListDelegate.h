#pragma once

#include <QStyledItemDelegate>

#include <functional>

class TicketRow;

// Draws the support window's ticket list: each item as its TicketRow, over
// the list's own item background (selection, hover, focus), in the place a
// widget set on the item would take.
class TicketListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using RowAt = std::function<const TicketRow*(int row)>;

    TicketListDelegate(RowAt rowAt, QObject* parent = nullptr);

    // Where a row's look goes within the item's rectangle.
    QRect rowRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    RowAt m_rowAt;
};
