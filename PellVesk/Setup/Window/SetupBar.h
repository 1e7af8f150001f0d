#pragma once

#include <QWidget>

// The bar under the pages that carries the navigation buttons.
class SetupBar : public QWidget {
    Q_OBJECT
public:
    explicit SetupBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
