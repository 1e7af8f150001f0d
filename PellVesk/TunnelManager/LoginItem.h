#pragma once

#include <QString>

// Starting PellVesk at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/pellvesk.desktop, that runs the given program.
class LoginItem {
public:
    LoginItem() = delete;

    static QString entryPath();
    // Writes the entry; 0 on success, else the errno of the failing step.
    static int registerProgram(const QString& program);
    // Removes the entry; 0 on success (also when there was none to remove).
    static int unregister();
    // The Exec value that runs `program` without arguments.
    static QString execValue(const QString& program);
};
