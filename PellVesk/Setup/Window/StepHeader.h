#pragma once

#include <QWidget>

class ToneLabel;

// A page's title and the explanation under it.
class StepHeader : public QWidget {
    Q_OBJECT
public:
    StepHeader(const QString& title, const QString& text, QWidget* parent = nullptr);

    QString title() const;
    QString text() const;

private:
    ToneLabel* m_title;
    ToneLabel* m_text;
};
