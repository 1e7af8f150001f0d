#pragma once

#include <QWidget>

class PlainButton;
class SymbolLabel;

// A capsule naming one item (an attached file): a symbol, the name on one
// line shortened in the middle, and a button that asks to remove the item.
// The name is outside text: drawn as it is, never read as markup.
class Chip : public QWidget {
    Q_OBJECT
public:
    Chip(const QString& symbol, const QString& name, int maximumWidth, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    QString symbolName() const;
    // What is drawn of the name at the current width.
    QString displayedName() const;
    void setRemoveToolTip(const QString& text);
    PlainButton* removeButton() const { return m_remove; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect nameRect() const;

    QString m_name;
    int m_maximumWidth;
    SymbolLabel* m_symbol;
    PlainButton* m_remove;
};
