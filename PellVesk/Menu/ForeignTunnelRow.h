#pragma once

#include "Tunnel.h"

#include <QWidget>

class PlainButton;
class StatusDot;
class ToneLabel;

// The row of a tunnel that the helper reports up but that has no
// configuration file here: a dim orange dot, its name and a button that
// tears it down. No switch, no address, no status line.
class ForeignTunnelRow : public QWidget {
    Q_OBJECT
public:
    explicit ForeignTunnelRow(const Tunnel& tunnel, QWidget* parent = nullptr);

    void setTunnel(const Tunnel& tunnel);
    const Tunnel& tunnel() const { return m_tunnel; }

    PlainButton* removeButton() const { return m_remove; }
    ToneLabel* nameLabel() const { return m_name; }

signals:
    void teardownRequested(const Tunnel& tunnel);

private:
    Tunnel m_tunnel;
    StatusDot* m_dot;
    ToneLabel* m_name;
    PlainButton* m_remove;
};
