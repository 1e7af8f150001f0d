#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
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
    // password dialog was dismissed; 127: polkit runs but no agent in the
    // session asks for the password, or polkit said no, or no authority
    // answered at all, which pkexec's own output tells apart), for a command
    // started through privilegedCommand(); nothing for any other status.
    static std::optional<QString> promptFailureText(int exitStatus, const QString& pkexecOutput = QString());
    // What the user is told where there is no pkexec to start.
    static QString pkexecMissingText();
    // The pkexec that privilegedCommand() starts.
    static QString pkexecPath();
    // The same for a finished run (exit code none when a signal ended it):
    // nothing unless it went through the prompt and pkexec itself failed;
    // then pkexec's own words, which help whoever looks into it and not the
    // user in front of the dialog, go to the log.
    static std::optional<QString> promptFailure(std::optional<int> exitCode, const QString& pkexecOutput,
                                                bool throughPrompt);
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
    // The one administrator command that install() runs. `allowedUids` are
    // the users whose applications may talk to the helper.
    static QString installCommand(const QString& helperSource, const QString& unitTemplate,
                                  const QString& initScriptTemplate, const QList<uint>& allowedUids);

    // Every account that installs the helper is added to the ones before it,
    // so that a second account on the machine does not lock the first one
    // out. The earlier ones are read back from what the install command will
    // rewrite: the unit where systemd runs, else the init script, else the
    // command line of the daemon that the pid file names. Only a root-owned
    // file that no one else may write counts, and only plain uid numbers in
    // it. `root` is prefixed to every path (tests look into a namespace).
    static QList<uint> installedAllowedUids(const QString& root = QString());
    // The installed ones and then `uid`, each once.
    static QList<uint> uidsToAllow(const QString& root, uint uid);
    // The uids the installed unit's ExecStart line allows.
    static QList<uint> allowedUidsOfUnit(const QByteArray& text);
    // The uids of the installed init script's ALLOW_UIDS line (or of the one
    // ALLOW_UID of a script installed before more than one account could be).
    static QList<uint> allowedUidsOfInitScript(const QByteArray& text);
    // The uids of a daemon's command line, NUL-separated as /proc has it;
    // nothing unless it runs the installed helper.
    static QList<uint> allowedUidsOfCommandLine(const QByteArray& commandLine);
    // A uid as the installer writes it: decimal digits only, and not
    // (uid_t)-1, which means "nobody" to the kernel.
    static std::optional<uint> parseUid(QByteArrayView text);
    // The one administrator command that remove() runs.
    static QString removeCommand();
    // Stops the daemon whose pid `pidFile` recorded when it was started, and
    // only that one; succeeds when it was not running.
    static QString stopStartedDaemonCommand(const QString& program, const QString& pidFile);
};
