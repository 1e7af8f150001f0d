#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Says once when a shown window has been painted for the first time (and its
// pixels flushed), when it is hidden first, or when the longest wait is over,
// whichever comes first; then goes.
class AfterFirstPaint : public QObject {
    Q_OBJECT
public:
    AfterFirstPaint(QWidget* window, int longestWaitMs, QObject* parent);

signals:
    void done();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish();

    QPointer<QWidget> m_window;
    bool m_finished = false;
};
