/*
 * Loads and stores the state file and applies the login item setting. read() and save() treat the
 * file the same way: a missing file means defaults, and a file that cannot be read or decoded
 * means defaults and a notice. read() leaves a bad file where it is. save() looks at the file
 * again and moves a bad one aside before it writes. m_unreadableShown keeps the notice to one
 * showing per store object, and both login item calls pass m_loginItemProgram.
 */
#include "StateStore.h"

#include "AtomicFile.h"
#include "BoundedFile.h"
#include "ErrorReportSites.h"
#include "ErrorReporter/ErrorReporter.h"
#include "LoginItem.h"
#include "Paths.h"
#include "UnreadableFile.h"

#include <cstring>

StateStore::StateStore(QString stateFile, QString loginItemProgram, Notice showNotice)
    : m_stateFile(std::move(stateFile))
    , m_loginItemProgram(loginItemProgram.isEmpty() ? Paths::binDir() + QStringLiteral("/pellvesk")
                                                    : std::move(loginItemProgram))
    , m_showNotice(std::move(showNotice))
{}

// A missing file is the normal first start, so it gives defaults without a notice. A read failure,
// such as a file above settingsLimit, and a decode failure both give defaults and a notice. Only a
// decode failure is sent to ErrorReporter.
AppState StateStore::read()
{
    const BoundedFile::Result file = BoundedFile::read(m_stateFile, BoundedFile::settingsLimit);
    if (file.outcome == BoundedFile::Outcome::missing)
        return AppState::defaultState();
    if (!file) {
        showUnreadable();
        return AppState::defaultState();
    }
    ReportedError problem;
    std::optional<AppState> state = AppState::decode(file.data, &problem);
    if (!state) {
        ErrorReporter::report(problem, QStringLiteral("Zustand laden"), ErrorReportSites::readState.fileName(),
                              ErrorReportSites::readState.line, ErrorReportSites::readState.functionName());
        showUnreadable();
        return AppState::defaultState();
    }
    return *state;
}

// The flag is set even when no notice callback was given, so a callback cannot be reached later by
// a second failing read on the same store.
void StateStore::showUnreadable()
{
    if (m_unreadableShown)
        return;
    m_unreadableShown = true;
    // The tunnels it remembered are not brought back: say why, once.
    if (m_showNotice)
        m_showNotice(
            QStringLiteral("„state.json“ ließ sich nicht lesen und wird beim nächsten Speichern als "
                           "„state.json.unreadable-…“ aufbewahrt. Die zuletzt verbundenen Tunnel werden "
                           "diesmal nicht wieder verbunden."));
}

// Returns true when there is nothing to protect, either because no file exists or because it
// decodes as a state. It reads the file again instead of reusing read()'s outcome, so a file
// replaced since the last read is judged as it is now. The reason passed to keepAside is "not a
// stored state" for a file that was read but did not decode, and BoundedFile's own description for
// one that could not be read.
bool StateStore::keepUnreadableAside() const
{
    const BoundedFile::Result file = BoundedFile::read(m_stateFile, BoundedFile::settingsLimit);
    if (file.outcome == BoundedFile::Outcome::missing)
        return true;
    if (file && AppState::decode(file.data, nullptr))
        return true;
    const QString reason =
        file ? QStringLiteral("not a stored state") : BoundedFile::describe(file, BoundedFile::settingsLimit);
    return UnreadableFile::keepAside(m_stateFile, reason).has_value();
}

void StateStore::save(const AppState& state) const
{
    // A file that is not a state may hold what the user wants back: it is
    // kept aside first, and where that fails it stays as it is.
    if (!keepUnreadableAside())
        return;
    // Written whole through a temporary file: a crash mid-write must not
    // leave a broken file that loses the set of tunnels to restore.
    AtomicFile::write(m_stateFile, state.encode());
}

// Switching off unregisters and never reports a failure. Switching on treats the returned int as
// an errno value, with 0 meaning success. Any other value is reported and becomes the banner text
// through strerror.
std::optional<QString> StateStore::applyLoginItem(bool on) const
{
    if (!on) {
        LoginItem::unregister();
        return std::nullopt;
    }
    const int error = LoginItem::registerProgram(m_loginItemProgram);
    if (error == 0)
        return std::nullopt;
    ErrorReporter::report(ReportedError::posix(error), QStringLiteral("Beim Login starten"),
                          ErrorReportSites::updateLoginItem.fileName(), ErrorReportSites::updateLoginItem.line,
                          ErrorReportSites::updateLoginItem.functionName());
    return QStringLiteral("„Beim Login starten“ ließ sich nicht einschalten: ")
           + QString::fromLocal8Bit(std::strerror(error));
}

void StateStore::followProgram() const
{
    LoginItem::followProgram(m_loginItemProgram);
}
