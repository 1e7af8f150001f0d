#pragma once

#include <QWidget>

class QVBoxLayout;

// A framed card: its content stacked without spacing on a rounded background.
class Box : public QWidget {
    Q_OBJECT
public:
    explicit Box(QWidget* parent = nullptr);

    void addContent(QWidget* content);
    QList<QWidget*> contents() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_layout;
};
