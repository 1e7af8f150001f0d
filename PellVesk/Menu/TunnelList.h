#pragma once

#include "Tunnel.h"

#include <QList>
#include <QWidget>

class ForeignTunnelRow;
class QVBoxLayout;
class TunnelRow;

// The menu's list: one row per tunnel of the configuration folder, then,
// while the helper reports tunnels of no file here, a divider, "Fremde
// Tunnel" and their rows. Rows are kept by the tunnel's id across updates.
class TunnelList : public QWidget {
    Q_OBJECT
public:
    explicit TunnelList(QWidget* parent = nullptr);

    // Brings the rows in line with these tunnels (with and without a
    // configuration file), and answers whether rows came, went or moved.
    // Held, every row stays where it is and as tall as it is: a row still
    // listed shows its tunnel now, one whose tunnel went is left blank in its
    // place, new rows wait (and nothing is answered as moved).
    bool setTunnels(const QList<Tunnel>& managed, const QList<Tunnel>& foreign, bool held);

    QList<TunnelRow*> tunnelRows() const { return m_rows; }
    QList<ForeignTunnelRow*> foreignRows() const { return m_foreignRows; }
    QWidget* foreignSection() const { return m_foreignSection; }
    TunnelRow* row(const QString& id) const;
    // The row whose switch has the keyboard (or the row itself while its
    // spinner stands in), if any.
    TunnelRow* focusedRow() const;

signals:
    void toggleRequested(const Tunnel& tunnel);
    void deleteRequested(const Tunnel& tunnel);
    void copyRequested(const QString& text);
    void teardownRequested(const Tunnel& tunnel);

private:
    QVBoxLayout* m_managedLayout = nullptr;
    QVBoxLayout* m_foreignLayout = nullptr;
    QWidget* m_foreignSection = nullptr;
    QList<TunnelRow*> m_rows;
    QList<ForeignTunnelRow*> m_foreignRows;
};
