#pragma once

#include <QLineEdit>

// A single-line field with a rounded border that stands out from the card it
// sits on, in light and dark alike.
class SetupTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit SetupTextField(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyLook();
    bool m_applying = false;
};
