#pragma once

#include <QLineEdit>

// A one-line text field that looks like TextBox in every appearance: the
// text background in a rounded box with a faint outline (the accent's while
// it has focus), its text and prompt starting where TextBox's do.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(QWidget* parent = nullptr);

    // The width the field asks for; its text's own width unless set. It can
    // still be made narrower, down to a few characters.
    void setPreferredWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_preferredWidth = -1;
};
