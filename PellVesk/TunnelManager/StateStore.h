#pragma once

#include "AppState.h"

#include <QString>

#include <functional>
#include <optional>

// What the next start finds: the state file ("state.json", the tunnels to
// bring back and the login setting) and the login item that starts PellVesk.
// Never fails; what goes wrong is reported, and what the user must know is
// handed to `showNotice` as a line for the banner.
class StateStore {
public:
    using Notice = std::function<void(const QString&)>;

    // `loginItemProgram` empty: the pellvesk of this install.
    StateStore(QString stateFile, QString loginItemProgram, Notice showNotice);

    const QString& stateFile() const { return m_stateFile; }
    // The program the login item and the menu entry start.
    const QString& loginItemProgram() const { return m_loginItemProgram; }

    // The stored state; the defaults when there is none or it cannot be read
    // (then said once in the banner).
    AppState read();
    // Writes `state` whole. A file there that is not a state is kept aside
    // first; where that fails, nothing is written.
    void save(const AppState& state) const;

    // Registers the login item when `on`, else removes it. When registering
    // fails: reported, and the banner's line returned.
    std::optional<QString> applyLoginItem(bool on) const;
    // Points the login and menu entries at the program (its install folder may
    // have moved since they were written); a failure leaves them as they were.
    void followProgram() const;

private:
    void showUnreadable();
    bool keepUnreadableAside() const;

    QString m_stateFile;
    QString m_loginItemProgram;
    Notice m_showNotice;
    bool m_unreadableShown = false;
};
