#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Says when the panel may change its layout. While the pointer is over the
// panel and has moved or clicked within the last moment, a row that grows or
// goes, or a banner that comes or goes, would move what the pointer is about
// to click: such changes wait until the pointer has left the panel or rested
// (released() then asks for them). Changes that keep every place (a switch's
// state, the counts) are not held.
class LayoutHold : public QObject {
    Q_OBJECT
public:
    // area: the panel's content; restMs: how long the pointer must rest.
    LayoutHold(QWidget* area, int restMs);
    ~LayoutHold() override;

    bool isHolding() const { return m_holding; }
    int restMs() const { return m_restMs; }

    // Shows `w` or hides it; keepRoom: hidden, it leaves a blank of its size
    // in its layout (a held change), until shown again or let go.
    static void setShown(QWidget* w, bool shown, bool keepRoom);

    // How long a pointer that stops on the panel keeps it as it is.
    static constexpr int defaultRestMs = 700;

signals:
    // The hold has ended: whatever waited may now take its place.
    void released();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pointerAt(const QPoint& global);
    void release();

    QPointer<QWidget> m_area;
    int m_restMs;
    bool m_holding = false;
    QTimer m_rest;
};
