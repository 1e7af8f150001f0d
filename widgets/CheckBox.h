#pragma once

#include <QCheckBox>

// A check box drawn the same in light and dark: a rounded box whose edge holds
// 3:1 and more against the window, filled with the accent and ticked while
// checked, and a focus ring while it has the keyboard's focus. (The desktop
// style's own box, drawn a shade darker than a dark window, all but vanishes
// there.)
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;

private:
    int boxSide() const;

    bool m_keyboardFocus = false;
};
