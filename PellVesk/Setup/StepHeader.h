#pragma once

#include <QWidget>

class SetupLabel;

// A page's title and the explanation under it.
class StepHeader : public QWidget {
    Q_OBJECT
public:
    StepHeader(const QString& title, const QString& text, QWidget* parent = nullptr);

    QString title() const;
    QString text() const;

private:
    SetupLabel* m_title;
    SetupLabel* m_text;
};
