#pragma once

#include <QWidget>

class ToneLabel;

// A warning box: the triangle and a message that wraps and can be selected.
class ErrorNote : public QWidget {
    Q_OBJECT
public:
    explicit ErrorNote(const QString& message, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);
    ToneLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ToneLabel* m_message;
};
