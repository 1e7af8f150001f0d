#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

// The one way PellVesk runs anything as root: pkexec (or /bin/sh directly when
// we already are root). install() puts the helper daemon in place.
class HelperInstaller {
public:
    HelperInstaller() = delete;

    struct Result {
        bool success = false;
        std::optional<QString> message;
    };

    // Where the installed helper lives on every machine.
    static constexpr const char* installedHelperPath = "/usr/local/libexec/pellvesk/com.pellvesk.helper";
    static constexpr const char* installedHelperDir = "/usr/local/libexec/pellvesk";
    static constexpr const char* installedUnitPath = "/etc/systemd/system/com.pellvesk.helper.service";
    // Where systemd does not run but update-rc.d does.
    static constexpr const char* installedInitScriptPath = "/etc/init.d/com.pellvesk.helper";
    static constexpr const char* jobLabel = "com.pellvesk.helper";
    // Where start-stop-daemon keeps the daemon's pid on a system without systemd.
    static constexpr const char* installedPidFilePath = "/run/com.pellvesk.helper.pid";

    static constexpr const char* missingBinaryText = "Helper-Programm nicht in der Installation gefunden.";
    static constexpr const char* missingPlistText = "Helper-Dienstdatei nicht in der Installation gefunden.";
    static constexpr const char* unknownErrorText = "Unknown error";

    // The helper program, the service unit and the init script of the running
    // install/build tree; nothing when the file is not there.
    static std::optional<QString> helperBinaryPath();
    static std::optional<QString> helperPlistPath();
    static std::optional<QString> helperInitScriptPath();

    // How a shell command is started as root.
    struct PrivilegedCommand {
        QString program;
        QStringList arguments;
    };
    // /bin/sh -c `command` when we already are root; otherwise the same
    // through pkexec. There the command's own exit statuses 126 and 127 come
    // back as 1, so that those two always mean pkexec's own failures.
    static PrivilegedCommand privilegedCommand(const QString& command, bool runsAsRoot);
    // What the user is told when pkexec itself failed (exit status 126: the
    // password dialog was dismissed; 127: no authority answered), for a command
    // started through privilegedCommand(); nothing for any other status.
    static std::optional<QString> promptFailureText(int exitStatus);
    // The result of a finished privileged run: its exit code (none when a
    // signal ended it) and what it wrote to standard error.
    static Result privilegedResult(std::optional<int> exitCode, const QByteArray& errorOutput, bool throughPrompt);
    static constexpr int promptDismissedStatus = 126;
    static constexpr int promptUnavailableStatus = 127;

    // Runs `command` with /bin/sh as root, asking for an administrator's
    // password through polkit unless we already are root. Never throws; the
    // work runs off the calling thread.
    static QCoro::Task<Result> executePrivileged(QString command);
    // Installs the helper from the running tree and (re)starts its job.
    static QCoro::Task<Result> install();
    // The same from the given files; a missing one is answered without
    // running anything (the init script counts with the unit).
    static QCoro::Task<Result> installFrom(std::optional<QString> helperProgram, std::optional<QString> unitTemplate,
                                           std::optional<QString> initScriptTemplate);
    // Stops the helper and removes what install() put in place.
    static QCoro::Task<Result> remove();

    // p as one single-quoted shell word that no character of p can end.
    static QString shellQuoted(const QString& path);
    // The one administrator command that install() runs. `allowedUid` is the
    // user whose application may talk to the helper.
    static QString installCommand(const QString& helperSource, const QString& unitTemplate,
                                  const QString& initScriptTemplate, uint allowedUid);
    // The one administrator command that remove() runs.
    static QString removeCommand();
    // Stops the daemon whose pid `pidFile` recorded when it was started, and
    // only that one; succeeds when it was not running.
    static QString stopStartedDaemonCommand(const QString& program, const QString& pidFile);
};
