#pragma once

#include <QAbstractButton>

// The filled, tinted button of a screen's main action, in the accent colour
// (AccentFill).
// Drawn whole at a fixed size, for compact panels with no default button
// (pages that answer Return use ActionButton's prominent kind).
class ProminentButton : public QAbstractButton {
    Q_OBJECT
public:
    // The title is shown as it is, "&" included; setText() takes Qt's label
    // form (see Mnemonics).
    explicit ProminentButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_keyboardFocus = false;
    bool m_hovered = false;
};
