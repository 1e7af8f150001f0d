#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate progress indicator. It only animates while it is shown,
// so a hidden one costs nothing.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    // The menu's turning arc, or the assistant's spokes that fade behind the
    // darkest one.
    enum class Look { Arc, Spokes };

    // 16 is the small control size, 32 the regular one.
    explicit BusyIndicator(int diameter, Look look = Look::Arc, QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    Look look() const { return m_look; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintArc(QPainter& painter);
    void paintSpokes(QPainter& painter);

    int m_diameter;
    Look m_look;
    int m_step = 0;
    QTimer m_timer;
};
