#pragma once

#include <QAbstractButton>

// An on/off switch: a capsule track with a round knob, the brand colour when on.
class SetupSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SetupSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {36, 20}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
