/*
 * Watches one window through an event filter and emits done() a single time, once its first paint
 * or hide has been handled or the longest wait has run out, whichever comes first, and then
 * deletes itself.
 */
#include "AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AfterFirstPaint::AfterFirstPaint(QWidget* window, int longestWaitMs, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    window->installEventFilter(this);
    QTimer::singleShot(longestWaitMs, this, &AfterFirstPaint::finish);
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Paint || event->type() == QEvent::Hide)) {
        // Queued: the paint and its flush to the screen end first.
        m_window->removeEventFilter(this);
        QTimer::singleShot(0, this, &AfterFirstPaint::finish);
    }
    return false;
}

void AfterFirstPaint::finish()
{
    // Both the queued call and the wait timer end up here, so this flag keeps done() to one
    // emission.
    if (m_finished)
        return;
    m_finished = true;
    // The QPointer is null if the window was destroyed before the wait ended.
    if (m_window)
        m_window->removeEventFilter(this);
    emit done();
    deleteLater();
}
