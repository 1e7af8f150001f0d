#pragma once

#include "Tunnel.h"

#include <QWidget>

class BusyIndicator;
class PlainButton;
class StatusDot;
class ToggleSwitch;
class ToneLabel;

// The row of one tunnel of the configuration folder: status dot, name and,
// while it is up, its address (click to copy) and a status line; at the end
// the switch, or a small spinner while a switch is under way. Its context
// menu deletes the tunnel. Every action hands on the copy of the tunnel that
// the row was last drawn from.
class TunnelRow : public QWidget {
    Q_OBJECT
public:
    explicit TunnelRow(const Tunnel& tunnel, QWidget* parent = nullptr);

    void setTunnel(const Tunnel& tunnel);
    const Tunnel& tunnel() const { return m_tunnel; }

    // The status line's text for an active row, by its connection status.
    static QString statusText(const Tunnel& tunnel);

    ToggleSwitch* toggleSwitch() const { return m_switch; }
    BusyIndicator* spinner() const { return m_spinner; }
    PlainButton* addressButton() const { return m_address; }
    ToneLabel* statusLabel() const { return m_status; }
    ToneLabel* nameLabel() const { return m_name; }
    StatusDot* dot() const { return m_dot; }
    // Builds the context menu as a right click shows it (tests use it too).
    class QMenu* makeContextMenu();

signals:
    void toggleRequested(const Tunnel& tunnel);
    void deleteRequested(const Tunnel& tunnel);
    void copyRequested(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Tunnel m_tunnel;
    StatusDot* m_dot;
    ToneLabel* m_name;
    PlainButton* m_address;
    ToneLabel* m_status;
    ToggleSwitch* m_switch;
    BusyIndicator* m_spinner;
};
