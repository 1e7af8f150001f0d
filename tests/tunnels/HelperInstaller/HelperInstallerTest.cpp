/*
 * Tests the privileged side of the installer: installCommand builds one shell command that copies
 * the helper, writes the unit or init script and starts the daemon, with each path single-quoted
 * by shellQuoted. executePrivileged runs a command through pkexec, or directly as root, and
 * privilegedResult and promptFailure turn the exit status and standard error into a Result. Pure
 * checks compare command text and status mapping; others run /bin/sh, start-stop-daemon or
 * systemd-analyze and skip where these are absent. The pkexec path runs by starting this test
 * binary again as an unprivileged user against StandInPkexec.
 */
#include "HelperInstaller.h"
#include "StandInPkexec.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Result = HelperInstaller::Result;

// What /bin/sh makes of a word: the text printf receives as its argument.
QString shellSees(const QString& word)
{
    // The word is appended unquoted after printf '%s ', so the shell does all the parsing;
    // shellQuoted("/it's") must print /it's, and an empty word must print nothing.
    QProcess sh;
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + word});
    sh.waitForFinished();
    return QString::fromUtf8(sh.readAllStandardOutput());
}

TEST(HelperInstallerCommand, OrdinaryPaths)
{
    // The expected order matters: copy to a .new file, set mode and owner, then mv -f over the
    // installed path, so the installed file is replaced whole. Every step is chained with &&, and
    // the start has three branches: systemd, init.d with update-rc.d, or start-stop-daemon with a
    // pid file.
    const QString command = HelperInstaller::installCommand(
        QStringLiteral("/opt/pellvesk/libexec/pellvesk/com.pellvesk.helper"),
        QStringLiteral("/opt/pellvesk/share/pellvesk/com.pellvesk.helper.service"),
        QStringLiteral("/opt/pellvesk/share/pellvesk/com.pellvesk.helper.init"), {1000});
    EXPECT_EQ(
        command.toStdString(),
        "mkdir -p '/usr/local/libexec/pellvesk'"
        " && cp '/opt/pellvesk/libexec/pellvesk/com.pellvesk.helper' "
        "'/usr/local/libexec/pellvesk/com.pellvesk.helper.new'"
        " && chmod 755 '/usr/local/libexec/pellvesk/com.pellvesk.helper.new'"
        " && chown root:root '/usr/local/libexec/pellvesk/com.pellvesk.helper.new'"
        " && mv -f '/usr/local/libexec/pellvesk/com.pellvesk.helper.new' "
        "'/usr/local/libexec/pellvesk/com.pellvesk.helper'"
        " && mkdir -p '/etc/systemd/system'"
        " && sed 's/@ALLOW_UID_ARGUMENTS@/--allow-uid=1000/' '/opt/pellvesk/share/pellvesk/com.pellvesk.helper.service'"
        " > '/etc/systemd/system/com.pellvesk.helper.service'"
        " && chmod 644 '/etc/systemd/system/com.pellvesk.helper.service'"
        " && chown root:root '/etc/systemd/system/com.pellvesk.helper.service'"
        " && if [ -d /run/systemd/system ]; then systemctl daemon-reload"
        " && systemctl enable 'com.pellvesk.helper.service' && systemctl restart 'com.pellvesk.helper.service';"
        " elif [ -d /etc/init.d ] && command -v update-rc.d >/dev/null;"
        " then sed 's/@ALLOW_UIDS@/1000/' '/opt/pellvesk/share/pellvesk/com.pellvesk.helper.init' > "
        "'/etc/init.d/com.pellvesk.helper'"
        " && chmod 755 '/etc/init.d/com.pellvesk.helper' && chown root:root '/etc/init.d/com.pellvesk.helper'"
        " && update-rc.d 'com.pellvesk.helper' defaults && '/etc/init.d/com.pellvesk.helper' restart;"
        " else start-stop-daemon --stop --quiet --oknodo --retry 5 --pidfile '/run/com.pellvesk.helper.pid'"
        " --remove-pidfile --exec '/usr/local/libexec/pellvesk/com.pellvesk.helper'"
        " && start-stop-daemon --start --quiet --background --make-pidfile --pidfile '/run/com.pellvesk.helper.pid'"
        " --exec '/usr/local/libexec/pellvesk/com.pellvesk.helper' -- --allow-uid=1000; fi");
}

TEST(HelperInstallerCommand, PathWithASingleQuoteStaysOneWord)
{
    // Inside single quotes each ' is written as '\'' (close, escaped quote, reopen), so the path
    // stays one word.
    const QString helper = QStringLiteral("/home/o'brien/Apps/it's/libexec/pellvesk/com.pellvesk.helper");
    const QString command =
        HelperInstaller::installCommand(helper, QStringLiteral("/x/unit"), QStringLiteral("/x/init"), {0});
    EXPECT_TRUE(command.contains(
        QStringLiteral(" && cp '/home/o'\\''brien/Apps/it'\\''s/libexec/pellvesk/com.pellvesk.helper' ")))
        << command.toStdString();
    EXPECT_TRUE(command.endsWith(QStringLiteral("-- --allow-uid=0; fi")));
}

TEST(HelperInstallerCommand, QuotedWordsReachTheShellUnchanged)
{
    // Covers quotes, the empty string, spaces, $, backticks, double quotes, backslashes and a ;
    // command tail; each must come back from the shell byte for byte.
    for (const QString& path : {QStringLiteral("/plain/path"), QStringLiteral("/it's"), QStringLiteral("''"),
                                QStringLiteral("/a b/$HOME/`id`/\"q\"/back\\slash/;rm -rf x;'"), QStringLiteral("")}) {
        EXPECT_EQ(shellSees(HelperInstaller::shellQuoted(path)), path) << path.toStdString();
    }
}

// The daemon is stopped by the pid its start recorded, never by its path:
// run the stop for real against stand-in daemons (copies of sleep).
TEST(HelperInstallerCommand, StopEndsOnlyThePidItsStartRecorded)
{
    // Skips where start-stop-daemon is not on PATH.
    if (QProcess::execute(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("command -v start-stop-daemon >/dev/null")})
        != 0)
        GTEST_SKIP() << "needs start-stop-daemon";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("com.pellvesk.helper"));
    // A copy of sleep under the helper's name, so matching by executable path would hit both
    // started and stranger.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    const QString pidFile = dir.filePath(QStringLiteral("helper.pid"));
    const auto writePidFile = [&](qint64 pid) {
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::number(pid) + '\n');
    };
    const auto stop = [&] {
        return QProcess::execute(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), HelperInstaller::stopStartedDaemonCommand(program, pidFile)});
    };
    // A process counts as running when it has not finished within 200 ms.
    const auto running = [](QProcess& p) { return p.state() == QProcess::Running && !p.waitForFinished(200); };

    QProcess stranger;  // runs the same program, but this start did not record it
    stranger.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(stranger.waitForStarted());
    QProcess other;  // another program under a pid the file names (a pid reused after a crash)
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted());
    QProcess started;  // the one the pid file names
    started.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(started.waitForStarted());

    // With no pid file the stop exits 0 and ends nothing.
    EXPECT_EQ(stop(), 0) << "no pid file: nothing to stop";
    EXPECT_TRUE(running(stranger));

    // The pid file names a real process, but of another program; the stop must leave it alone
    // because the executable does not match.
    writePidFile(other.processId());
    stop();
    EXPECT_TRUE(running(other)) << "the pid no longer runs our program";
    EXPECT_TRUE(running(stranger));

    // Now the file names the right process: it ends and the pid file is removed, while the
    // same-path stranger stays.
    writePidFile(started.processId());
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(started.waitForFinished(5000)) << "the recorded daemon stops";
    EXPECT_FALSE(QFile::exists(pidFile));
    EXPECT_TRUE(running(stranger)) << "a process of the same path stays";
    EXPECT_TRUE(running(other));

    // started has already ended; only the other two are killed here.
    for (QProcess* p : {&stranger, &other}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST(HelperInstallerInstall, MissingFilesAreAnsweredWithoutRunningAnything)
{
    QTemporaryDir dir;
    const QString marker = dir.path() + "/ran";
    // Were anything run, this "program" path would be copied; it names a file
    // that does not exist, so neither answer may come from the shell.
    Result r = QCoro::waitFor(HelperInstaller::installFrom(std::nullopt, marker, marker));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Helper-Programm nicht in der Installation gefunden."));
    r = QCoro::waitFor(HelperInstaller::installFrom(marker, std::nullopt, marker));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Helper-Dienstdatei nicht in der Installation gefunden."));
    // A missing init script is reported with the same text as a missing unit.
    r = QCoro::waitFor(HelperInstaller::installFrom(marker, marker, std::nullopt));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Helper-Dienstdatei nicht in der Installation gefunden."));
}

TEST(HelperInstallerInstall, TheBuildTreeShipsTheServiceUnitAndTheInitScript)
{
    // PV_BINARY_DIR holds the files the build copies; they must still carry the unfilled
    // placeholders that installCommand's sed replaces.
    const QString unit = QStringLiteral(PV_BINARY_DIR "/share/pellvesk/com.pellvesk.helper.service");
    QFile file(unit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << unit.toStdString();
    EXPECT_TRUE(
        file.readAll().contains("\nExecStart=/usr/local/libexec/pellvesk/com.pellvesk.helper @ALLOW_UID_ARGUMENTS@\n"));
    QFile script(QStringLiteral(PV_BINARY_DIR "/share/pellvesk/com.pellvesk.helper.init"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray text = script.readAll();
    EXPECT_TRUE(text.contains("\nDAEMON=/usr/local/libexec/pellvesk/com.pellvesk.helper\n"));
    EXPECT_TRUE(text.contains("\nALLOW_UIDS=\"@ALLOW_UIDS@\"\n"));
}

// systemd rates how much a service may do; the helper's unit stays at 5.0 or
// below. The settings that would stop wg-quick's work are never among its
// limits: tests here cannot run it under systemd to find out.
TEST(HelperInstallerInstall, TheServiceUnitIsHardenedWithoutStoppingWgQuick)
{
    const QString unit = QStringLiteral(PV_BINARY_DIR "/share/pellvesk/com.pellvesk.helper.service");
    QFile file(unit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << unit.toStdString();
    const QByteArray text = file.readAll();
    // Each setting is matched with a leading newline, so only a line that starts with it counts.
    for (const char* breaking :
         {"\nProtectKernelTunables=yes", "\nProtectHome=", "\nPrivateDevices=yes", "\nProtectSystem=full",
          "\nProtectSystem=strict", "\nPrivateNetwork=yes", "\nProcSubset=pid", "\nIPAddressDeny="}) {
        EXPECT_FALSE(text.contains(breaking)) << breaking;
    }
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "no systemd-analyze here to rate the unit";
    QProcess rating;
    rating.setProcessChannelMode(QProcess::MergedChannels);
    // A nonzero exit from the offline rating fails the test; the last 400 characters of its merged
    // output are shown.
    rating.start(analyze, {"security", "--offline=yes", "--threshold=50", unit});
    ASSERT_TRUE(rating.waitForFinished(60000));
    EXPECT_EQ(rating.exitCode(), 0) << rating.readAll().right(400).toStdString();
}

class ExecutePrivileged : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp skips every test of this fixture and of ExecutePrivilegedResults.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: otherwise pkexec would ask for a password";
    }
    QTemporaryDir dir;
};

TEST_F(ExecutePrivileged, TheCommandReachesTheShellCharacterForCharacter)
{
    // Quotes, backslashes, $HOME, backticks, a single-quoted word and a non-ASCII letter; the
    // quoted 'END' heredoc stops the shell expanding any of them, so the file must equal the text
    // plus the heredoc's final newline.
    const QString text = QStringLiteral(R"(say "hi" \n \\ \" $HOME `x` 'q' ü)");
    const QString out = dir.path() + "/out";
    const QString command =
        QStringLiteral("cat > '") + out + QStringLiteral("' <<'END'\n") + text + QStringLiteral("\nEND");
    const Result r = QCoro::waitFor(HelperInstaller::executePrivileged(command));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.message, std::nullopt);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), text + QLatin1Char('\n'));
}

// One privileged run: the shell command, and the success flag and message expected from it.
struct RunCase {
    const char* name;
    const char* command;
    bool success;
    std::optional<QString> message;
};

class ExecutePrivilegedResults : public ExecutePrivileged, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ExecutePrivilegedResults, ExitStatusAndStandardErrorMakeThePair)
{
    const Result r = QCoro::waitFor(HelperInstaller::executePrivileged(QString::fromUtf8(GetParam().command)));
    EXPECT_EQ(r.success, GetParam().success);
    EXPECT_EQ(r.message, GetParam().message);
}

// Standard output never reaches the message; standard error is trimmed; no error text gives an
// empty QString rather than nullopt; text that is not UTF-8 becomes "Unknown error"; a kill by
// signal gives an empty message; 300000 bytes of error text must all arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutePrivilegedResults,
    ::testing::Values(
        RunCase{"success", "echo out; echo noise >&2; exit 0", true, std::nullopt},
        RunCase{"failureTrimmed", "printf '\\n  cp: cannot stat x: No such file\\n\\n' >&2; exit 1", false,
                QStringLiteral("cp: cannot stat x: No such file")},
        RunCase{"failureWithoutText", "exit 3", false, QString()},
        RunCase{"utf8Text", "echo 'Größe überschritten' >&2; exit 2", false, QStringLiteral("Größe überschritten")},
        RunCase{"notUtf8", "printf 'bad \\377\\376\\n' >&2; exit 1", false, QStringLiteral("Unknown error")},
        RunCase{"killedBySignal", "kill -9 $$", false, QString()},
        RunCase{"longErrorTextIsDrained", "head -c 300000 /dev/zero | tr '\\0' x >&2; exit 1", false,
                QString(300000, QLatin1Char('x'))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExecutePrivileged, AFailedStepFailsTheInstallCommand)
{
    // A source that does not exist: the copy fails, and nothing after it runs.
    const QString missing = dir.path() + "/no-such-helper";
    const QString command = HelperInstaller::installCommand(missing, dir.path() + "/unit", dir.path() + "/init", {0});
    // Run only the part up to the copy, in a private root, so that nothing of
    // the machine's own places is touched.
    QString local = command;
    // The install targets are moved into the temporary dir, and the command is cut before the
    // start branch, so only the copy and unit writing could run.
    local.replace(QStringLiteral("/usr/local/libexec/pellvesk"), dir.path() + "/libexec");
    local.replace(QStringLiteral("/etc/systemd/system"), dir.path() + "/units");
    local = local.left(local.indexOf(QStringLiteral(" && if [ -d")));
    const Result r = QCoro::waitFor(HelperInstaller::executePrivileged(local));
    EXPECT_FALSE(r.success);
    // cp's error text names the source path, so it reaches the message.
    EXPECT_TRUE(r.message->contains(QStringLiteral("no-such-helper"))) << r.message->toStdString();
    // The && chain stops at the failed copy, so the unit is never written.
    EXPECT_FALSE(QFile::exists(dir.path() + "/units/com.pellvesk.helper.service"));
}

// Through pkexec, 126 and 127 are pkexec's own failures: said in German,
// never as pkexec's text. As root (no pkexec) they are the command's own.
TEST(HelperInstallerPrompt, PkexecFailuresBecomeTexts)
{
    const QString dismissed = QStringLiteral("Abgebrochen – es wurde nichts geändert.");
    const QString noPolkit = QStringLiteral(
        "Keine Passwortabfrage möglich: Auf diesem System läuft kein polkit. Richte polkit mit einem Passwortdialog "
        "für deinen Desktop ein (Paket „polkitd“ und der polkit-Agent deines Desktops), melde dich neu an und "
        "versuche es dann erneut.");
    const QString agentMissing = QStringLiteral(
        "Keine Passwortabfrage möglich: polkit läuft, aber in deiner Sitzung ist kein Programm da, das nach dem "
        "Passwort fragt (ein polkit-Agent). Starte den polkit-Agenten deines Desktops oder installiere einen – "
        "unter Debian 12 im Terminal etwa mit „sudo apt install policykit-1-gnome“ (GNOME, Xfce), "
        "„sudo apt install polkit-kde-agent-1“ (KDE) oder „sudo apt install lxpolkit“ (LXDE) –, melde dich neu "
        "an und versuche es dann erneut.");
    const QString notAllowed = QStringLiteral(
        "Nicht erlaubt: polkit hat den Befehl nicht zugelassen – das Passwort wurde nicht angenommen, oder dieses "
        "Benutzerkonto darf nichts als Administrator ausführen. Versuche es erneut mit dem Passwort eines "
        "Administrators.");
    // What follows pkexec's first words comes from GLib, in the session's language.
    const QByteArray noAgentGerman =
        "Error creating textual authentication agent: Fehler beim Öffnen des aktuellen steuernden Terminals\n";
    // Registration failure text is treated like a missing agent.
    const QByteArray agentNotRegistered = "Error registering local authentication agent: Cannot register\n";
    const struct {
        const char* name;
        std::optional<int> exitCode;
        QByteArray errorOutput;
        bool throughPrompt;
        Result expected;
    } cases[] = {
        {"no authority", 127, PkexecWords::noAuthority, true, {false, noPolkit}},
        {"no agent, pkexec 122", 127, PkexecWords::noAgent, true, {false, agentMissing}},
        {"no agent, in the session's language", 127, noAgentGerman, true, {false, agentMissing}},
        {"no agent, its registration failed", 127, agentNotRegistered, true, {false, agentMissing}},
        {"no agent, older pkexec", 127, PkexecWords::noAgentOlder, true, {false, agentMissing}},
        {"polkit said no", 127, PkexecWords::notAuthorized, true, {false, notAllowed}},
        {"no agent, but 126 is a dismissal", 126, PkexecWords::noAgent, true, {false, dismissed}},
        {"dialog dismissed", 126, PkexecWords::dismissed, true, {false, dismissed}},
        {"success", 0, "", true, {true, std::nullopt}},
        {"the command's own failure", 1, "cp: cannot stat x\n", true, {false, QStringLiteral("cp: cannot stat x")}},
        {"127 as root is the command's",
         127,
         "sh: 1: nft: not found\n",
         false,
         {false, QStringLiteral("sh: 1: nft: not found")}},
        {"killed by a signal", std::nullopt, "", true, {false, QString()}},
    };
    // 126 through the prompt is always a dismissal, whatever pkexec wrote; 127 is told apart by
    // pkexec's first words; without the prompt both are the command's own status and its trimmed
    // standard error is the message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = HelperInstaller::privilegedResult(c.exitCode, c.errorOutput, c.throughPrompt);
        EXPECT_EQ(r.success, c.expected.success);
        EXPECT_EQ(r.message, c.expected.message);
    }
    // A status that is not pkexec's gives no prompt text, even alongside pkexec's no-agent words.
    EXPECT_EQ(HelperInstaller::promptFailureText(1), std::nullopt);
    EXPECT_EQ(HelperInstaller::promptFailureText(1, QString::fromUtf8(PkexecWords::noAgent)), std::nullopt);
}

// The helper's install as an ordinary user runs it through pkexec: what a
// real pkexec process says on failing reaches the user as the matching text.
// Run by HelperInstallerPrompt.AnInstallThroughPkexecSaysWhyItFailed, as a
// user of its own when the suite runs as root.
TEST(DISABLED_HelperInstallerAsUser, StandInPkexecAnswers)
{
    // Only meaningful when started by AnInstallThroughPkexecSaysWhyItFailed; as root no pkexec
    // would start.
    ASSERT_NE(::geteuid(), 0u) << "as root nothing goes through pkexec";
    StandInPkexec pkexec;
    ASSERT_TRUE(pkexec.valid());
    // pkexecPath must resolve to StandInPkexec, or the real pkexec would be started.
    ASSERT_EQ(HelperInstaller::pkexecPath(), pkexec.path());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One empty file serves as helper, unit and init script, so installFrom passes its file checks
    // and reaches pkexec.
    const QString file = dir.filePath(QStringLiteral("part"));
    QFile part(file);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    int started = 0;
    for (const PkexecWords::Failure& c : PkexecWords::failures) {
        SCOPED_TRACE(c.name);
        // Each case makes StandInPkexec exit with a status and print words of its own; the shown
        // text must begin as expected and carry none of pkexec's English "Error".
        pkexec.answer(c.status, c.words);
        const Result r = QCoro::waitFor(HelperInstaller::installFrom(file, file, file));
        // One pkexec start per install shows the install really went through it.
        EXPECT_EQ(pkexec.starts(), ++started);
        EXPECT_FALSE(r.success);
        ASSERT_TRUE(r.message);
        EXPECT_TRUE(r.message->startsWith(QString::fromUtf8(c.shownStart))) << r.message->toStdString();
        EXPECT_FALSE(r.message->contains(QStringLiteral("Error"))) << r.message->toStdString();
    }
}

TEST(HelperInstallerPrompt, AnInstallThroughPkexecSaysWhyItFailed)
{
    // The running test binary itself, started again with only the disabled test selected.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QStringList arguments = {QStringLiteral("--gtest_also_run_disabled_tests"),
                             QStringLiteral("--gtest_filter=DISABLED_HelperInstallerAsUser.StandInPkexecAnswers")};
    QString program = self;
    // As root pkexec would not be used, so the child runs through setpriv as uid and gid 65534
    // with no supplementary groups.
    if (::geteuid() == 0) {
        // Root's installs run no pkexec: the child is an account without rights.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            GTEST_SKIP() << "needs setpriv to run as an ordinary user";
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), self}
                    + arguments;
        program = setpriv;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME is pointed at the temp dir so the child does not use the parent's home.
    environment.insert(QStringLiteral("HOME"), QDir::tempPath());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matched nothing would pass as well.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Where pkexec is missing, the user learns which packages bring it and what
// to type; nothing of Qt's start error.
TEST(HelperInstallerPrompt, AMissingPkexecIsNamedWithItsPackagesAndTheCommand)
{
    const QString text = HelperInstaller::pkexecMissingText();
    EXPECT_EQ(
        text,
        QStringLiteral(
            "Keine Passwortabfrage möglich: pkexec fehlt auf diesem System. Ohne pkexec kann PellVesk nicht nach dem "
            "Administratorpasswort fragen. Unter Debian 12 bringen es die Pakete „pkexec“ und „polkitd“: im Terminal "
            "„sudo apt install pkexec polkitd“ eingeben, neu anmelden und es dann erneut versuchen."));
    EXPECT_FALSE(text.contains(QStringLiteral("execvp")));
    // The program privilegedCommand() starts: one on PATH, else Debian's place.
    const QByteArray path = qgetenv("PATH");
    // With nothing found on PATH, both pkexecPath and privilegedCommand fall back to
    // /usr/bin/pkexec.
    qputenv("PATH", "/nonexistent-pv-bin");
    EXPECT_EQ(HelperInstaller::pkexecPath(), QStringLiteral("/usr/bin/pkexec"));
    EXPECT_EQ(HelperInstaller::privilegedCommand(QStringLiteral("true"), false).program,
              QStringLiteral("/usr/bin/pkexec"));
    // Restored after EXPECTs, which do not return early, so a failure still leaves PATH as it was.
    qputenv("PATH", path);
}

// The one place both privileged runs learn that pkexec itself failed.
TEST(HelperInstallerPrompt, PromptFailureOnlyForPkexecsOwnStatuses)
{
    // Only 126 and 127 through the prompt give a text; as root or for any other status, including
    // an end by signal, the result is nullopt.
    const struct {
        const char* name;
        std::optional<int> exitCode;
        bool throughPrompt;
        std::optional<QString> expected;
    } cases[] = {
        {"dismissed", 126, true, HelperInstaller::promptFailureText(126)},
        {"no authority", 127, true, HelperInstaller::promptFailureText(127)},
        {"as root 126 is the command's", 126, false, std::nullopt},
        {"as root 127 is the command's", 127, false, std::nullopt},
        {"the command's own failure", 1, true, std::nullopt},
        {"success", 0, true, std::nullopt},
        {"ended by a signal", std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperInstaller::promptFailure(c.exitCode, QStringLiteral("pkexec says\n"), c.throughPrompt),
                  c.expected);
    }
    // A dismissal needs no words from pkexec: empty standard error with 126 still gives the fixed
    // text.
    EXPECT_EQ(HelperInstaller::promptFailure(126, QString(), true),
              std::optional<QString>(QStringLiteral("Abgebrochen – es wurde nichts geändert.")));
}

// What the root shell under pkexec runs: the command as given, its own 126
// and 127 folded into 1 so that they cannot pass for pkexec's.
TEST(HelperInstallerPrompt, TheCommandsOwnStatusesStayApartFromPkexecs)
{
    // As root the command runs as /bin/sh -c with the text unchanged, so 126 and 127 keep their
    // own meaning.
    const HelperInstaller::PrivilegedCommand asRoot =
        HelperInstaller::privilegedCommand(QStringLiteral("exit 3"), true);
    EXPECT_EQ(asRoot.program, QStringLiteral("/bin/sh"));
    EXPECT_EQ(asRoot.arguments, (QStringList{QStringLiteral("-c"), QStringLiteral("exit 3")}));

    // 126 and a missing program (127) come out as 1; kill -9 gives 137, 128 plus signal 9, with a
    // normal exit; the last case checks words, quotes, $HOME and backticks reach the inner shell
    // as written.
    const struct {
        const char* command;
        int status;
        const char* output;
    } cases[] = {
        {"exit 0", 0, ""},       {"exit 3", 3, ""},
        {"exit 126", 1, ""},     {"no-such-program-pellvesk 2>/dev/null", 1, ""},
        {"kill -9 $$", 137, ""}, {R"(printf '%s|' "a b" '$HOME' "it's" `echo x`)", 0, "a b|$HOME|it's|x|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const HelperInstaller::PrivilegedCommand prompted =
            HelperInstaller::privilegedCommand(QString::fromUtf8(c.command), false);
        EXPECT_TRUE(prompted.program.endsWith(QStringLiteral("pkexec")));
        // Run what pkexec would run, without pkexec.
        QProcess sh;
        // The first argument is the program pkexec would run; starting it directly checks the
        // wrapping without pkexec.
        sh.start(prompted.arguments.first(), prompted.arguments.mid(1));
        ASSERT_TRUE(sh.waitForFinished(10000));
        EXPECT_EQ(sh.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sh.exitCode(), c.status);
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), QString::fromUtf8(c.output));
    }
}

}  // namespace
