#pragma once

#include <QWidget>

// A one-pixel hairline between rows or areas: across the width it is given
// (optionally indented at its leading edge), or down the height it is given.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);
    explicit Divider(Qt::Orientation orientation, int leadingIndent = 0, QWidget* parent = nullptr);

    int leadingIndent() const { return m_indent; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    int m_indent;
};
