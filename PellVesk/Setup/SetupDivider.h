#pragma once

#include <QWidget>

// A hairline between rows or areas, optionally indented at its leading edge.
class SetupDivider : public QWidget {
    Q_OBJECT
public:
    explicit SetupDivider(Qt::Orientation orientation = Qt::Horizontal, int leadingIndent = 0,
                          QWidget* parent = nullptr);

    int leadingIndent() const { return m_indent; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    int m_indent;
};
