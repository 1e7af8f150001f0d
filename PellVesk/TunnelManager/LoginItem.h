#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Starting PellVesk at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/pellvesk.desktop, that runs the given program.
// An installed PellVesk also has an entry in the desktop's application menu,
// $XDG_DATA_HOME/applications/pellvesk.desktop. Both name the program by its
// absolute path, so they follow it when its install folder moves.
class LoginItem {
public:
    LoginItem() = delete;

    static QString entryPath();
    static QString menuEntryPath();
    // Writes the entry; 0 on success, else the errno of the failing step.
    static int registerProgram(const QString& program);
    // Removes the entry; 0 on success (also when there was none to remove).
    static int unregister();
    // The Exec value that runs `program` without arguments.
    static QString execValue(const QString& program);
    // The program an Exec value written by execValue() (or a bare path) runs;
    // nothing for anything else.
    static std::optional<QString> programOfExec(const QString& value);
    // Whether `folder` is an install folder of PellVesk's own (bin/pellvesk,
    // and nothing but bin/, libexec/ and share/), as made by cmake --install
    // or unpacked from a release; a build tree is not one.
    static bool isInstallFolder(const QString& folder);
    // The program an entry of ours runs: a regular file of this user's that
    // names PellVesk and runs some …/bin/pellvesk. Nothing for any other file.
    static std::optional<QString> programOfOurEntry(const QString& path);

    // At start: keeps the entries pointing at a program that exists. The
    // autostart entry, when there is one of ours, is pointed at `program` when
    // `program` is installed or the entry's own program is gone; the menu
    // entry is written for an installed `program` (from the install's
    // share/pellvesk/pellvesk.desktop) when there is none or ours points
    // elsewhere. A file that is not ours is never touched. Returns 0, else
    // the errno of a write that failed.
    static int followProgram(const QString& program);
    // The menu entry for the install of `program`, from its template.
    static std::optional<QByteArray> menuEntryText(const QString& program);
};
