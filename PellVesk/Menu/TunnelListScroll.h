#pragma once

#include <QScrollArea>

// The panel's tunnel list in a scroll area that is as tall as the list, up to
// a limit: below it the panel looks as it always did; above it (many tunnels
// on a small screen) the list scrolls and what is around it stays in reach.
// It is no Tab stop of its own: the rows' switches are.
class TunnelListScroll : public QScrollArea {
    Q_OBJECT
public:
    explicit TunnelListScroll(QWidget* list, QWidget* parent = nullptr);

    // The most height the list may take; none (the default) below zero.
    void setHeightLimit(int limit);
    int heightLimit() const { return m_limit; }
    // The height the whole list asks for.
    int naturalHeight() const;
    // Brings the list, this area and the panel to the list's present rows
    // now rather than over the next rounds of the event loop.
    void settle();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_limit = -1;
};
