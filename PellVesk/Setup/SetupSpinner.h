#pragma once

#include <QTimer>
#include <QWidget>

// An indeterminate activity indicator: spokes that turn while it is visible.
class SetupSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SetupSpinner(int pixelSize = 16, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_size, m_size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_phase = 0;
    QTimer m_timer;
};
