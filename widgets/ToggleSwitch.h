#pragma once

#include <QAbstractButton>

// An on/off switch: a capsule track with a round knob. It shows the state it
// is given and never flips by itself: a click only asks for the flip
// (flipRequested); whoever owns the state answers by calling setOn().
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    // The menu's row switch is a little larger and takes the desktop's
    // selection colour; the assistant's is the compact one in the brand colour.
    enum class Look { Menu, Page };

    explicit ToggleSwitch(Look look = Look::Menu, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    // The keyboard's focus is here and the ring says so.
    bool showsFocusRing() const { return hasFocus() && m_keyboardFocus; }
    // How far the menu look's widget reaches beyond its track on every side:
    // room for the focus ring, which would be cut off at the widget's edge.
    static constexpr int menuRingRoom = 3;
    void setOn(bool on);
    Look look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void flipRequested();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    void paintMenuLook(QPainter& painter);
    void paintPageLook(QPainter& painter);

    Look m_look;
    bool m_keyboardFocus = false;
    bool m_on = false;
};
