#include "HelperInstaller.h"

#include "Async.h"
#include "ErrorReportSites.h"
#include "ErrorReporter/ErrorReporter.h"
#include "BoundedFile.h"
#include "Paths.h"
#include "Utf8.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* shellPath = "/bin/sh";

HelperInstaller::Result runPrivilegedSync(const QString& command)
{
    QProcess process;
    const bool runsAsRoot = ::geteuid() == 0;
    const HelperInstaller::PrivilegedCommand privileged = HelperInstaller::privilegedCommand(command, runsAsRoot);
    // No pkexec: a machine without it is told how to get it, not Qt's start error.
    if (!runsAsRoot && !QFileInfo(privileged.program).isExecutable())
        return {false, HelperInstaller::pkexecMissingText()};
    process.setProgram(privileged.program);
    process.setArguments(privileged.arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(-1)) {
        const QString description = process.errorString();
        ErrorReporter::report(ReportedError::app(QStringLiteral("QProcess"), process.error(), description),
                              QStringLiteral("Befehl mit Adminrechten"), ErrorReportSites::executePrivileged.fileName(),
                              ErrorReportSites::executePrivileged.line,
                              ErrorReportSites::executePrivileged.functionName());
        return {false, description};
    }
    // waitForFinished keeps draining standard error, so a long error text
    // cannot block the child on a full pipe.
    process.waitForFinished(-1);
    const QByteArray errorOutput = process.readAllStandardError();
    const std::optional<int> exitCode =
        process.exitStatus() == QProcess::NormalExit ? std::optional<int>(process.exitCode()) : std::nullopt;
    return HelperInstaller::privilegedResult(exitCode, errorOutput, !runsAsRoot);
}

// A file that only root can have written, read whole: a regular file (no
// link followed, no pipe waited on), owned by root, writable by no one else,
// of a size that a unit or a script has. Nothing otherwise.
std::optional<QByteArray> readRootOwnedFile(const QString& path, qint64 maxBytes = BoundedFile::smallLimit)
{
    BoundedFile::Options rootsOnly;
    rootsOnly.followLinks = false;
    rootsOnly.ownedByRoot = true;
    rootsOnly.writableByOwnerOnly = true;
    BoundedFile::Result file = BoundedFile::read(path, maxBytes, rootsOnly);
    if (!file)
        return std::nullopt;
    return std::move(file.data);
}

// /proc/PID/cmdline is not a regular file with a size; its owner is that of
// the process, which must be root.
std::optional<QByteArray> readRootProcessCommandLine(const QString& root, const QByteArray& pidText)
{
    const std::optional<uint> pid = HelperInstaller::parseUid(pidText.trimmed());
    if (!pid || *pid == 0)
        return std::nullopt;
    const QString dir = root + QStringLiteral("/proc/") + QString::number(*pid);
    struct stat st {};
    if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != 0)
        return std::nullopt;
    QFile file(dir + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(64 * 1024);
}

void appendOnce(QList<uint>& list, uint uid)
{
    if (!list.contains(uid))
        list.append(uid);
}

}  // namespace

std::optional<uint> HelperInstaller::parseUid(QByteArrayView text)
{
    // 4294967295 has ten digits; anything longer cannot be a uid.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<quint64>(c - '0');
    }
    if (value >= static_cast<quint64>(static_cast<uid_t>(-1)))
        return std::nullopt;
    return static_cast<uint>(value);
}

QList<uint> HelperInstaller::allowedUidsOfUnit(const QByteArray& text)
{
    QList<uint> uids;
    const QByteArray option = "--allow-uid=";
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith("ExecStart="))
            continue;
        for (const QByteArray& word : line.mid(10).simplified().split(' ')) {
            if (!word.startsWith(option))
                continue;
            if (const std::optional<uint> uid = parseUid(QByteArrayView(word).sliced(option.size())))
                appendOnce(uids, *uid);
        }
    }
    return uids;
}

QList<uint> HelperInstaller::allowedUidsOfInitScript(const QByteArray& text)
{
    QList<uint> uids;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        QByteArray value;
        if (line.startsWith("ALLOW_UIDS=\"") && line.endsWith('"') && line.size() >= 12)
            value = line.mid(12, line.size() - 13);
        else if (line.startsWith("ALLOW_UID="))
            value = line.mid(10);
        else
            continue;
        for (const QByteArray& word : value.simplified().split(' ')) {
            if (const std::optional<uint> uid = parseUid(word))
                appendOnce(uids, *uid);
        }
    }
    return uids;
}

QList<uint> HelperInstaller::allowedUidsOfCommandLine(const QByteArray& commandLine)
{
    QList<uint> uids;
    QList<QByteArray> arguments = commandLine.split('\0');
    if (arguments.isEmpty() || arguments.first() != installedHelperPath)
        return uids;
    const QByteArray option = "--allow-uid=";
    for (const QByteArray& argument : arguments.mid(1)) {
        if (!argument.startsWith(option))
            continue;
        if (const std::optional<uint> uid = parseUid(QByteArrayView(argument).sliced(option.size())))
            appendOnce(uids, *uid);
    }
    return uids;
}

QList<uint> HelperInstaller::installedAllowedUids(const QString& root)
{
    // The same choice as the install command's: what it rewrites is what it
    // keeps the earlier accounts from.
    if (QFileInfo(root + QStringLiteral("/run/systemd/system")).isDir()) {
        const std::optional<QByteArray> unit = readRootOwnedFile(root + QString::fromLatin1(installedUnitPath));
        return unit ? allowedUidsOfUnit(*unit) : QList<uint>();
    }
    if (const std::optional<QByteArray> script = readRootOwnedFile(root + QString::fromLatin1(installedInitScriptPath)))
        return allowedUidsOfInitScript(*script);
    const std::optional<QByteArray> pid = readRootOwnedFile(root + QString::fromLatin1(installedPidFilePath), 32);
    if (!pid)
        return {};
    const std::optional<QByteArray> commandLine = readRootProcessCommandLine(root, *pid);
    return commandLine ? allowedUidsOfCommandLine(*commandLine) : QList<uint>();
}

QList<uint> HelperInstaller::uidsToAllow(const QString& root, uint uid)
{
    QList<uint> uids = installedAllowedUids(root);
    appendOnce(uids, uid);
    return uids;
}

std::optional<QString> HelperInstaller::helperBinaryPath()
{
    const QString path = Paths::libexecDir() + QStringLiteral("/com.pellvesk.helper");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

std::optional<QString> HelperInstaller::helperPlistPath()
{
    const QString path = Paths::shareDir() + QStringLiteral("/com.pellvesk.helper.service");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

std::optional<QString> HelperInstaller::helperInitScriptPath()
{
    const QString path = Paths::shareDir() + QStringLiteral("/com.pellvesk.helper.init");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

QString HelperInstaller::pkexecPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    // Without one on PATH, the place Debian's package puts it, which is then
    // found missing before anything is started.
    return found.isEmpty() ? QStringLiteral("/usr/bin/pkexec") : found;
}

HelperInstaller::PrivilegedCommand HelperInstaller::privilegedCommand(const QString& command, bool runsAsRoot)
{
    const QString shell = QString::fromLatin1(shellPath);
    if (runsAsRoot)
        return {shell, {QStringLiteral("-c"), command}};
    // polkit asks for an administrator's password. The command reaches an
    // inner root shell as one argument, exactly as given; the outer one only
    // keeps its statuses apart from pkexec's.
    const QString fold = QStringLiteral(
        "/bin/sh -c \"$1\"; status=$?; "
        "if [ \"$status\" -eq 126 ] || [ \"$status\" -eq 127 ]; then exit 1; fi; exit \"$status\"");
    return {pkexecPath(), {shell, QStringLiteral("-c"), fold, QStringLiteral("sh"), command}};
}

HelperInstaller::Result HelperInstaller::privilegedResult(std::optional<int> exitCode, const QByteArray& errorOutput,
                                                          bool throughPrompt)
{
    if (exitCode == 0)
        return {true, std::nullopt};
    if (const std::optional<QString> text = promptFailure(exitCode, QString::fromUtf8(errorOutput), throughPrompt))
        return {false, *text};
    if (!isValidUtf8(std::string_view(errorOutput.constData(), static_cast<std::size_t>(errorOutput.size()))))
        return {false, QString::fromLatin1(unknownErrorText)};
    return {false, QString::fromUtf8(errorOutput).trimmed()};
}

namespace {

// pkexec's own first words, which it does not translate (only what follows
// the colon may come in the session's language). Without an agent in the
// session, pkexec 122 tries a text prompt of its own on the terminal, which a
// desktop program does not have; earlier releases, and 122 with
// --disable-internal-agent, say so directly.
bool saysNoAgent(const QString& pkexecOutput)
{
    return pkexecOutput.contains(QStringLiteral("Error creating textual authentication agent:"))
           || pkexecOutput.contains(QStringLiteral("Error registering local authentication agent:"))
           || pkexecOutput.contains(QStringLiteral("No authentication agent found"));
}

// polkit answered, and its answer was no: the password was not taken, or a
// rule keeps this account from running commands as root.
bool saysNotAuthorized(const QString& pkexecOutput)
{
    return pkexecOutput.contains(QStringLiteral("Error executing command as another user: Not authorized"));
}

}  // namespace

std::optional<QString> HelperInstaller::promptFailureText(int exitStatus, const QString& pkexecOutput)
{
    if (exitStatus == promptDismissedStatus)
        return QStringLiteral("Abgebrochen – es wurde nichts geändert.");
    if (exitStatus != promptUnavailableStatus)
        return std::nullopt;
    if (saysNoAgent(pkexecOutput))
        return QStringLiteral(
            "Keine Passwortabfrage möglich: polkit läuft, aber in deiner Sitzung ist kein Programm da, das nach dem "
            "Passwort fragt (ein polkit-Agent). Starte den polkit-Agenten deines Desktops oder installiere einen – "
            "unter Debian 12 im Terminal etwa mit „sudo apt install policykit-1-gnome“ (GNOME, Xfce), "
            "„sudo apt install polkit-kde-agent-1“ (KDE) oder „sudo apt install lxpolkit“ (LXDE) –, melde dich neu "
            "an und versuche es dann erneut.");
    if (saysNotAuthorized(pkexecOutput))
        return QStringLiteral(
            "Nicht erlaubt: polkit hat den Befehl nicht zugelassen – das Passwort wurde nicht angenommen, oder dieses "
            "Benutzerkonto darf nichts als Administrator ausführen. Versuche es erneut mit dem Passwort eines "
            "Administrators.");
    return QStringLiteral(
        "Keine Passwortabfrage möglich: Auf diesem System läuft kein polkit. Richte polkit mit einem "
        "Passwortdialog für deinen Desktop ein (Paket „polkitd“ und der polkit-Agent deines Desktops), melde "
        "dich neu an und versuche es dann erneut.");
}

QString HelperInstaller::pkexecMissingText()
{
    return QStringLiteral(
        "Keine Passwortabfrage möglich: pkexec fehlt auf diesem System. Ohne pkexec kann PellVesk nicht nach dem "
        "Administratorpasswort fragen. Unter Debian 12 bringen es die Pakete „pkexec“ und „polkitd“: im Terminal "
        "„sudo apt install pkexec polkitd“ eingeben, neu anmelden und es dann erneut versuchen.");
}

std::optional<QString> HelperInstaller::promptFailure(std::optional<int> exitCode, const QString& pkexecOutput,
                                                      bool throughPrompt)
{
    if (!throughPrompt || !exitCode)
        return std::nullopt;
    const std::optional<QString> text = promptFailureText(*exitCode, pkexecOutput);
    if (text)
        qWarning().noquote() << "[PellVesk] pkexec:" << pkexecOutput.trimmed();
    return text;
}

QCoro::Task<HelperInstaller::Result> HelperInstaller::executePrivileged(QString command)
{
    auto work = [command = std::move(command)] { return runPrivilegedSync(command); };
    Result result = co_await Async::runBlocking(std::move(work));
    co_return result;
}

QString HelperInstaller::shellQuoted(const QString& path)
{
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString HelperInstaller::installCommand(const QString& helperSource, const QString& unitTemplate,
                                        const QString& initScriptTemplate, const QList<uint>& allowedUids)
{
    const QString dir = shellQuoted(QString::fromLatin1(installedHelperDir));
    const QString helper = shellQuoted(QString::fromLatin1(installedHelperPath));
    // The program goes in under a temporary name and is then renamed over the
    // old one: copying onto a running executable fails with "Text file busy".
    const QString staged = shellQuoted(QString::fromLatin1(installedHelperPath) + QStringLiteral(".new"));
    const QString unit = shellQuoted(QString::fromLatin1(installedUnitPath));
    const QString service = shellQuoted(QString::fromLatin1(jobLabel) + QStringLiteral(".service"));
    const QString script = shellQuoted(QString::fromLatin1(installedInitScriptPath));
    // Numbers and blanks only, so they are safe inside the sed expressions
    // and the single-quoted words below.
    QStringList numbers;
    QStringList arguments;
    for (const uint uid : allowedUids) {
        numbers.append(QString::number(uid));
        arguments.append(QStringLiteral("--allow-uid=") + QString::number(uid));
    }
    // Only the placeholder's own line changes; no comment names it.
    const QString unitSed =
        QStringLiteral("sed 's/@ALLOW_UID_ARGUMENTS@/") + arguments.join(QLatin1Char(' ')) + QStringLiteral("/' ");
    const QString scriptSed =
        QStringLiteral("sed 's/@ALLOW_UIDS@/") + numbers.join(QLatin1Char(' ')) + QStringLiteral("/' ");

    // Every step runs only when the one before it succeeded, so the command's
    // status is that of the first failing step. Only the stop of a daemon that
    // is not running is allowed to do nothing (--oknodo).
    QString command;
    command += QStringLiteral("mkdir -p ") + dir;
    command += QStringLiteral(" && cp ") + shellQuoted(helperSource) + QLatin1Char(' ') + staged;
    command += QStringLiteral(" && chmod 755 ") + staged;
    command += QStringLiteral(" && chown root:root ") + staged;
    command += QStringLiteral(" && mv -f ") + staged + QLatin1Char(' ') + helper;
    command += QStringLiteral(" && mkdir -p '/etc/systemd/system'");
    command += QStringLiteral(" && ") + unitSed + shellQuoted(unitTemplate) + QStringLiteral(" > ") + unit;
    command += QStringLiteral(" && chmod 644 ") + unit;
    command += QStringLiteral(" && chown root:root ") + unit;
    command += QStringLiteral(" && if [ -d /run/systemd/system ]; then systemctl daemon-reload && systemctl enable ")
               + service + QStringLiteral(" && systemctl restart ") + service;
    // Without systemd, an init script starts the helper at boot where the
    // system has update-rc.d; restart stops the daemon that the script started.
    command += QStringLiteral("; elif [ -d /etc/init.d ] && command -v update-rc.d >/dev/null; then ") + scriptSed
               + shellQuoted(initScriptTemplate) + QStringLiteral(" > ") + script;
    command += QStringLiteral(" && chmod 755 ") + script;
    command += QStringLiteral(" && chown root:root ") + script;
    command += QStringLiteral(" && update-rc.d ") + shellQuoted(QString::fromLatin1(jobLabel))
               + QStringLiteral(" defaults && ") + script + QStringLiteral(" restart");
    // Elsewhere the helper runs until the next restart, started with a pid
    // file so that the next install stops exactly that process.
    const QString pidFile = shellQuoted(QString::fromLatin1(installedPidFilePath));
    command +=
        QStringLiteral("; else ")
        + stopStartedDaemonCommand(QString::fromLatin1(installedHelperPath), QString::fromLatin1(installedPidFilePath));
    command += QStringLiteral(" && start-stop-daemon --start --quiet --background --make-pidfile --pidfile ") + pidFile
               + QStringLiteral(" --exec ") + helper + QStringLiteral(" -- ") + arguments.join(QLatin1Char(' '))
               + QStringLiteral("; fi");
    return command;
}

QString HelperInstaller::stopStartedDaemonCommand(const QString& program, const QString& pidFile)
{
    // The pid file selects the one process we started; start-stop-daemon
    // then never searches by path (a helper of the same path in another
    // mount namespace, a test run's, stays alive). --exec only confirms that
    // this pid still runs our program, so a pid reused after a crash is left
    // alone.
    return QStringLiteral("start-stop-daemon --stop --quiet --oknodo --retry 5 --pidfile ") + shellQuoted(pidFile)
           + QStringLiteral(" --remove-pidfile --exec ") + shellQuoted(program);
}

QString HelperInstaller::removeCommand()
{
    const QString dir = shellQuoted(QString::fromLatin1(installedHelperDir));
    const QString helper = shellQuoted(QString::fromLatin1(installedHelperPath));
    const QString unit = shellQuoted(QString::fromLatin1(installedUnitPath));
    const QString service = shellQuoted(QString::fromLatin1(jobLabel) + QStringLiteral(".service"));
    const QString script = shellQuoted(QString::fromLatin1(installedInitScriptPath));

    // The helper is stopped the way installCommand() started it; then every
    // file it put in place goes.
    QString command;
    command += QStringLiteral("if [ -d /run/systemd/system ]; then { [ ! -f ") + unit
               + QStringLiteral(" ] || systemctl disable --now ") + service + QStringLiteral("; }");
    command += QStringLiteral("; elif [ -f ") + script + QStringLiteral(" ]; then ") + script
               + QStringLiteral(" stop && rm -f ") + script + QStringLiteral(" && update-rc.d ")
               + shellQuoted(QString::fromLatin1(jobLabel)) + QStringLiteral(" remove");
    command +=
        QStringLiteral("; else ")
        + stopStartedDaemonCommand(QString::fromLatin1(installedHelperPath), QString::fromLatin1(installedPidFilePath))
        + QStringLiteral("; fi");
    command += QStringLiteral(" && rm -f ") + script + QLatin1Char(' ') + unit + QLatin1Char(' ') + helper;
    command += QStringLiteral(" && if [ -d /run/systemd/system ]; then systemctl daemon-reload; fi");
    command += QStringLiteral(" && { rmdir ") + dir + QStringLiteral(" 2>/dev/null || true; }");
    return command;
}

QCoro::Task<HelperInstaller::Result> HelperInstaller::install()
{
    QCoro::Task<Result> pending = installFrom(helperBinaryPath(), helperPlistPath(), helperInitScriptPath());
    Result result = co_await pending;
    co_return result;
}

QCoro::Task<HelperInstaller::Result> HelperInstaller::installFrom(std::optional<QString> helperProgram,
                                                                  std::optional<QString> unitTemplate,
                                                                  std::optional<QString> initScriptTemplate)
{
    if (!helperProgram)
        co_return Result{false, QString::fromUtf8(missingBinaryText)};
    if (!unitTemplate || !initScriptTemplate)
        co_return Result{false, QString::fromUtf8(missingPlistText)};
    auto readBack = [] { return uidsToAllow(QString(), ::getuid()); };
    const QList<uint> uids = co_await Async::runBlocking(std::move(readBack));
    QCoro::Task<Result> pending =
        executePrivileged(installCommand(*helperProgram, *unitTemplate, *initScriptTemplate, uids));
    Result result = co_await pending;
    co_return result;
}

QCoro::Task<HelperInstaller::Result> HelperInstaller::remove()
{
    QCoro::Task<Result> pending = executePrivileged(removeCommand());
    Result result = co_await pending;
    co_return result;
}
