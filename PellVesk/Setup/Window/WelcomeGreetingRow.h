#pragma once

#include <QWidget>

class ToneLabel;
class VeskWordmark;

// "Willkommen bei " followed by the wordmark, both on one text baseline (the
// wordmark keeps room above for its crown, so aligning the tops would not do).
class WelcomeGreetingRow : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeGreetingRow(QWidget* parent = nullptr);

    QString greeting() const;
    VeskWordmark* wordmark() const { return m_wordmark; }
    // The baselines of both parts, in this widget's coordinates.
    qreal greetingBaseline() const;
    qreal wordmarkBaseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    qreal wordmarkBaselineOffset() const;

    ToneLabel* m_greeting;
    VeskWordmark* m_wordmark;
};
