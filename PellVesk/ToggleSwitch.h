#pragma once

#include <QAbstractButton>

// A switch in the style of the desktop's on/off switches. It shows the state
// it is given and never flips by itself: a click only asks for the flip
// (flipRequested); whoever owns the state answers by calling setOn().
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);

    QSize sizeHint() const override { return {38, 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void flipRequested();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    bool m_keyboardFocus = false;
    bool m_on = false;
};
