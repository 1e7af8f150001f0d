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

    // holdHeight: the row's height stays as it is (see showLine()) until a
    // call without it; what the row shows of the tunnel follows at once.
    void setTunnel(const Tunnel& tunnel, bool holdHeight = false);
    // Would a row drawn from `a` be as tall as one drawn from `b`?
    static bool sameHeight(const Tunnel& a, const Tunnel& b);
    // A change of height is being held back.
    bool heightHeld() const;
    // The keyboard is on this row's switch, or on the row while its spinner
    // stands in for the switch.
    bool holdsFocus() const;
    // Whether the switch shows (or will show again) its focus ring.
    bool focusRing() const;
    // Puts the keyboard on the switch (on the row while the spinner stands
    // in), its ring showing or not.
    void takeFocus(bool ring);
    const Tunnel& tunnel() const { return m_tunnel; }

    // The status line's text for an active row, by its connection status.
    static QString statusText(const Tunnel& tunnel);
    // The same as the row shows it: a count never parted from its unit.
    static QString shownStatusText(const Tunnel& tunnel);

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void showLine(QWidget* line, bool shown, bool holdHeight);

    Tunnel m_tunnel;
    // The tunnel as the row's height was last set from.
    Tunnel m_shaped;
    bool m_ringOnReturn = false;
    StatusDot* m_dot;
    ToneLabel* m_name;
    PlainButton* m_address;
    ToneLabel* m_status;
    ToggleSwitch* m_switch;
    BusyIndicator* m_spinner;
};
