#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate progress indicator: a turning arc. It only animates while
// it is shown, so a hidden one costs nothing.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // 16 is the small control size, 32 the regular one.
    explicit BusyIndicator(int diameter, QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};
