#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// What Debian's pkexec really says when it fails itself, word for word (seen
// from pkexec 122 as an ordinary user without a terminal, with polkitd on a
// private system bus).
namespace PkexecWords {
// polkit runs, no agent is registered in the session: pkexec 122 tries a text
// prompt of its own and finds no controlling terminal.
inline constexpr const char* noAgent =
    "Error creating textual authentication agent: Error opening current controlling terminal for the process "
    "(`/dev/tty'): No such device or address\n";
// The same without pkexec's own text prompt (older releases, or 122 with
// --disable-internal-agent).
inline constexpr const char* noAgentOlder = "Error executing command as another user: No authentication agent found.\n";
// polkit's answer was no (a rule, or the password not taken).
inline constexpr const char* notAuthorized =
    "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n";
// No system bus to reach polkit on.
inline constexpr const char* noAuthority =
    "Error getting authority: Error initializing authority: Could not connect: No such file or directory\n";
inline constexpr const char* dismissed = "Error executing command as another user: Request dismissed\n";

// pkexec's own failures and how the user's text for each begins, whichever
// privileged run (the helper's install, apt) met them.
struct Failure {
    const char* name;
    int status;
    const char* words;
    const char* shownStart;
};
inline constexpr Failure failures[] = {
    {"no agent, pkexec 122", 127, noAgent, "Keine Passwortabfrage möglich: polkit läuft, aber "},
    {"no agent, older pkexec", 127, noAgentOlder, "Keine Passwortabfrage möglich: polkit läuft, aber "},
    {"polkit said no", 127, notAuthorized, "Nicht erlaubt: polkit hat den Befehl nicht zugelassen"},
    {"no authority", 127, noAuthority, "Keine Passwortabfrage möglich: Auf diesem System läuft kein polkit."},
    {"dismissed", 126, dismissed, "Abgebrochen – es wurde nichts geändert."},
};
}  // namespace PkexecWords

// A pkexec of our own first on PATH while this object lives: it writes the
// given words to standard error and exits with the given status, without
// running anything. Programs that look pkexec up on PATH start it instead of
// the real one.
class StandInPkexec {
public:
    StandInPkexec();
    ~StandInPkexec();
    StandInPkexec(const StandInPkexec&) = delete;
    StandInPkexec& operator=(const StandInPkexec&) = delete;

    bool valid() const { return m_valid; }
    QString path() const;
    // What the next start says and how it ends.
    void answer(int exitStatus, const QByteArray& words);
    // How often it was started.
    int starts() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_valid = false;
};
