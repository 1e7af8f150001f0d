#pragma once

#include <QAbstractButton>

// One segment of a SegmentedControl: a symbol and a title, checkable. The
// control draws the track; a checked segment lies on it as a raised plate.
class SegmentButton : public QAbstractButton {
    Q_OBJECT
public:
    SegmentButton(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbol; }
    QString title() const { return m_title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_symbol;
    QString m_title;
    bool m_keyboardFocus = false;
};
