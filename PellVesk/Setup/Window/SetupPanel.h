#pragma once

#include <QWidget>

// A soft rounded panel behind a group of controls (the progress of a run).
class SetupPanel : public QWidget {
    Q_OBJECT
public:
    explicit SetupPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
