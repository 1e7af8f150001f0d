/*
 * Drives SetupModel through a Machine that supplies the file probes, the shell runner, root
 * detection and the session environment, so each test decides which tools exist and when each
 * started program ends. Every program start becomes a Call holding a QPromise, and waitForCall
 * turns it into the QCoro task the model awaits. A test ends a call by hand with finish, or at
 * once through Machine::answer, and then waitUntilReturned lets the event loop hand the result
 * back to the model. Watch records the phase sequence and the statusChanged count. The tests cover
 * package choice, the script given to sh or pkexec, failure texts, cancellation, the
 * developer-tools wait and a model destroyed mid-run.
 */
#include "HelperInstaller.h"
#include "SetupModel.h"
#include "StandInPkexec.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QFuture>
#include <QPromise>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Paths the probes are asked about. A test marks a tool present by putting its path into
// Machine::paths, so these must match the paths the model checks.
const QString kApt = QStringLiteral("/usr/bin/apt-get");
const QString kWgQuick = QStringLiteral("/usr/bin/wg-quick");
const QString kWireguardGo = QStringLiteral("/usr/bin/wireguard-go");
const QString kNft = QStringLiteral("/usr/sbin/nft");
const QString kResolvconf = QStringLiteral("/usr/sbin/resolvconf");
// Probed only when Machine::withSelector is set, which also lists the developer-tools directory
// among the paths.
const QString kSelector = QStringLiteral("/usr/bin/xcode-select");
// The no-agent words as a QString, passed to promptFailureText to build the expected text for the
// no-agent cases.
const QString kNoAgent = QString::fromUtf8(PkexecWords::noAgent);
// Headline of every failure text for the WireGuard tools. The tests append a newline and the tail
// of the program's output to it.
const QString kFailedText = QStringLiteral("Die WireGuard-Werkzeuge ließen sich nicht installieren.");

// One program the engine started; the test ends it when it likes.
struct Call {
    QString program;
    QStringList arguments;
    std::optional<Shell::Environment> environment;
    // The runner's per-line callback as the model passed it. emitLine calls it from another
    // thread.
    Shell::LineCallback onLine;
    // Started in runShell before the model awaits its future. finish fills it, which lets
    // waitForCall resume.
    QPromise<Shell::Result> promise;
    bool returned = false;  // the engine has been handed the result

    // Adds the single result and finishes the promise. Each Call is finished once, either by
    // answer or by the test.
    void finish(int status, const QString& output)
    {
        promise.addResult(Shell::Result{status, output});
        promise.finish();
    }
    // The program's output arrives on a thread of the runner's own.
    void emitLine(const QString& line)
    {
        // Joining at once keeps the line ordered before the test's next step, while the model
        // still receives it off its own thread. The test then waits with qWaitFor for activity to
        // change.
        std::thread([this, line] { onLine(line); }).join();
    }
};

// The task handed to the model for each start: it suspends on the promise's future and returns
// whatever result the test set.
QCoro::Task<Shell::Result> waitForCall(std::shared_ptr<Call> call)
{
    QFuture<Shell::Result> future = call->promise.future();
    co_await future;
    // Set only after the await has resumed, so waitUntilReturned knows the model's side has the
    // result and not merely that finish was called.
    call->returned = true;
    co_return future.result();
}

// The machine the engine sees: a set of paths, a developer-tools selector
// that may be there, and every program start recorded.
struct Machine {
    // Every path the exists probe reports as present. environment() adds to it, and tests add to
    // it later so tools appear after a run; the probe reads it live on each call.
    QSet<QString> paths;
    // Answer of runsAsRoot. True makes the model start /bin/sh directly; false makes it go through
    // pkexec, as scriptOf shows.
    bool root = true;
    // When set, environment() gives the probes the selector path and lists the developer-tools
    // directory among the paths.
    bool withSelector = false;
    // Decides the run probe's answer: status 0 with a developer-tools path when ready, status 2
    // and no output otherwise.
    bool developerToolsReady = false;
    // bash and ip, which the helper runs, in their root-owned places.
    bool baseTools = true;
    // Counts every call of the run probe, whatever program it is asked for. The developer-tools
    // tests read it as the number of polls.
    int selectorChecks = 0;
    // Every Call in start order. shared_ptr keeps each alive, so a test can finish a call after
    // the model has cancelled the run or been destroyed.
    std::vector<std::shared_ptr<Call>> calls;
    // Answers a start at once when set; otherwise the call waits for the test.
    std::function<std::optional<Shell::Result>(Call&)> answer;

    // Builds a SetupEnvironment whose lambdas capture this, so the Machine must outlive the model
    // built from it. Changes to paths or flags made later are seen by the next probe.
    SetupEnvironment environment()
    {
        SetupEnvironment environment;
        // Added each time environment() runs. With baseTools false the helper's bash and ip are
        // missing, and the package cases show the model then requests bash and iproute2 too.
        if (baseTools)
            paths << QStringLiteral("/usr/bin/bash") << QStringLiteral("/usr/sbin/ip");
        // Answers purely from the set, so removing or adding a path changes the next detection.
        environment.probes.exists = [this](const QString& path) { return paths.contains(path); };
        // Ignores the program and arguments it is asked to run and answers only from
        // developerToolsReady.
        environment.probes.run = [this](const QString&, const QStringList&) {
            ++selectorChecks;
            return std::optional<DependencyStatus::ProgramOutput>(DependencyStatus::ProgramOutput{
                developerToolsReady ? 0 : 2,
                developerToolsReady ? QByteArray("/Library/Developer/CommandLineTools\n") : QByteArray()});
        };
        // Without this the probes get no selector, and the developer-tools path is never taken.
        if (withSelector) {
            environment.probes.developerToolsSelector = kSelector;
            paths << QStringLiteral("/Library/Developer/CommandLineTools");
        }
        // Records every start. When answer returns a result the call is finished before the task
        // is even returned; otherwise it stays pending until the test calls finish.
        environment.runShell = [this](QString program, QStringList arguments, std::optional<Shell::Environment> env,
                                      Shell::LineCallback onLine) {
            auto call = std::make_shared<Call>();
            call->program = program;
            call->arguments = arguments;
            call->environment = env;
            call->onLine = onLine;
            // Marks the future as running, so it reads as unfinished until finish adds the result.
            call->promise.start();
            calls.push_back(call);
            // An answer returning nullopt also leaves the call pending, exactly as having no
            // answer at all.
            if (answer) {
                if (auto result = answer(*call))
                    call->finish(result->exitStatus, result->output);
            }
            // The model awaits this task. For a pending call it resumes only after the test
            // finishes the promise.
            return waitForCall(call);
        };
        // Read on each start, so a test can switch root between runs of the same model.
        environment.runsAsRoot = [this] { return root; };
        // A fixed session environment. The package cases show LANG reaching the root shell
        // unchanged, while PATH is replaced by the model's own.
        environment.processEnvironment = [] {
            return Shell::Environment{{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
                                      {QStringLiteral("PATH"), QStringLiteral("/home/user/bin")}};
        };
        // A short interval, so the developer-tools tests see several polls within their waits of a
        // few seconds.
        environment.commandLineToolsPollInterval = 10ms;
        return environment;
    }
};

// Records every phase the model passes through and how often status was set.
struct Watch {
    // Each phase in signal order, repeats included. An empty list means phaseChanged never fired.
    std::vector<SetupModel::Phase> phases;
    // Number of statusChanged signals since the Watch was made.
    int statusChanges = 0;
    explicit Watch(SetupModel& model)
    {
        // The model is the context object, so these connections end with the model.
        QObject::connect(&model, &SetupModel::phaseChanged, &model,
                         [this, &model] { phases.push_back(model.phase()); });
        QObject::connect(&model, &SetupModel::statusChanged, &model, [this] { ++statusChanges; });
    }
};

// Waits until the model's task holds its result, then delivers posted events, so work the model
// queued on resuming is done before the caller checks state.
void waitUntilReturned(const std::shared_ptr<Call>& call)
{
    // An ASSERT inside a void helper returns only from the helper. On timeout the failure is
    // recorded but the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return call->returned; }, 5000));
    QCoreApplication::sendPostedEvents();
}

// Phases compare by kind and, for failed, by message. A default Phase is idle, and a failed phase
// with an empty message still differs from idle.
TEST(SetupModel, PhaseEquality)
{
    using Phase = SetupModel::Phase;
    EXPECT_EQ(Phase::failed(QStringLiteral("a")), Phase::failed(QStringLiteral("a")));
    EXPECT_NE(Phase::failed(QStringLiteral("a")), Phase::failed(QStringLiteral("b")));
    EXPECT_NE(Phase::failed(QString()), Phase::idle());
    EXPECT_EQ(Phase(), Phase::idle());
    EXPECT_NE(Phase::installingWireGuard(), Phase::waitingForCommandLineTools());
    // Exactly these four working phases are busy. Idle and failed are not.
    const std::vector<Phase> busy = {Phase::waitingForCommandLineTools(), Phase::downloadingHomebrew(),
                                     Phase::installingHomebrew(), Phase::installingWireGuard()};
    for (const Phase& phase : busy)
        EXPECT_TRUE(phase.isBusy());
    EXPECT_FALSE(Phase::idle().isBusy());
    EXPECT_FALSE(Phase::failed(QStringLiteral("x")).isBusy());
}

// Raw values 0 to 4 map to steps and back unchanged. The values -2, -1, 5 and 6 give no step.
TEST(SetupModel, StepRawValues)
{
    for (int raw = -2; raw <= 6; ++raw) {
        const std::optional<SetupStep> step = setupStepFromRawValue(raw);
        EXPECT_EQ(step.has_value(), raw >= 0 && raw <= 4) << raw;
        if (step) {
            EXPECT_EQ(rawValue(*step), raw);
        }
    }
    // allSetupSteps lists the five steps in raw-value order.
    EXPECT_EQ(allSetupSteps(), (QList<SetupStep>{SetupStep::welcome, SetupStep::wireguard, SetupStep::helper,
                                                 SetupStep::tunnels, SetupStep::done}));
}

// The model reads the tool status through the probes when it is constructed, before any call.
TEST(SetupModel, StartsWithDetectedStatus)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt, kWgQuick};
    SetupModel model(machine.environment());
    // With wg-quick present and wireguard-go missing, the model starts at the wireguard step with
    // onboarding off.
    EXPECT_EQ(model.step(), SetupStep::wireguard);
    EXPECT_FALSE(model.onboarding());
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    EXPECT_EQ(model.activity(), QString());
    EXPECT_TRUE(model.status().wgQuickInstalled);
    EXPECT_FALSE(model.status().wireguardGoInstalled);
    EXPECT_FALSE(model.hasInstallTask());

    // The new tool appears only in the Machine. The model notices it only when asked to probe
    // again.
    machine.paths << kWireguardGo;
    QSignalSpy spy(&model, &SetupModel::statusChanged);
    model.refreshStatus();
    // refreshStatus emits statusChanged exactly once per refresh.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(model.status().wireguardGoInstalled);
}

// With every tool present, base tools included, a start needs no program.
TEST(SetupModel, AllToolsPresentFinishesAtOnce)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt, kWgQuick, kWireguardGo};
    SetupModel model(machine.environment());
    Watch watch(model);
    model.startInstallation();
    // No busy phase is entered, so phaseChanged never fires.
    EXPECT_TRUE(watch.phases.empty()) << "no busy phase on the way";
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    EXPECT_EQ(model.activity(), QString());
    EXPECT_FALSE(model.hasInstallTask());
    // No program is started, neither apt-get nor pkexec.
    EXPECT_TRUE(machine.calls.empty());
    // The single status change comes from the start's own detection.
    EXPECT_EQ(watch.statusChanges, 1);
}

// The script of the engine's one privileged run, as the shell gets it.
QString scriptOf(const Call& call, bool root)
{
    // As root: /bin/sh -c SCRIPT. Through pkexec: pkexec /bin/sh -c FOLD sh SCRIPT.
    return root ? call.arguments.value(1) : call.arguments.value(4);
}

// Each case gives the tools present, root or not, and the exact package list the script must
// request.
TEST(SetupModel, InstallsTheMissingPackagesInOnePrivilegedRun)
{
    // The expected list always keeps this order: bash iproute2, wireguard-tools, wireguard-go,
    // nftables, openresolv.
    struct Case {
        bool wgQuick;
        bool wireguardGo;
        bool firewall;
        bool root;
        QString packages;
        bool baseTools = true;  // bash and ip, which the helper runs
        // False leaves /usr/sbin/resolvconf out of the paths, which makes the model add
        // openresolv.
        bool resolvconf = true;
    };
    // Example: the second case lacks wg-quick, the firewall and the base tools and is not root.
    // Through pkexec the script therefore installs bash iproute2 wireguard-tools nftables. The
    // first case lacks only the base tools, so even a machine with every WireGuard tool gets a
    // run.
    const std::vector<Case> cases = {
        {true, true, true, true, QStringLiteral("bash iproute2"), false},
        {false, true, false, false, QStringLiteral("bash iproute2 wireguard-tools nftables"), false},
        {false, false, true, true, QStringLiteral("wireguard-tools wireguard-go")},
        {true, false, true, true, QStringLiteral("wireguard-go")},
        {false, true, true, true, QStringLiteral("wireguard-tools")},
        {true, true, false, true, QStringLiteral("nftables")},
        {false, false, false, true, QStringLiteral("wireguard-tools wireguard-go nftables")},
        {false, false, true, false, QStringLiteral("wireguard-tools wireguard-go")},
        {true, false, false, false, QStringLiteral("wireguard-go nftables")},
        // No resolvconf of any provider: openresolv comes in the same run.
        {true, true, true, true, QStringLiteral("openresolv"), true, false},
        {true, true, false, false, QStringLiteral("nftables openresolv"), true, false},
        {false, false, true, true, QStringLiteral("wireguard-tools wireguard-go openresolv"), true, false},
        {false, false, false, false, QStringLiteral("bash iproute2 wireguard-tools wireguard-go nftables openresolv"),
         false, false},
    };
    // The PATH the model sets for the root shell, replacing the session's /home/user/bin.
    const QString path = QStringLiteral("/usr/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    // The ';' makes install run whatever update returns, so a failed update cannot stop the
    // install (see the next test).
    const QString aptRuns = QStringLiteral("'/usr/bin/apt-get' update; '/usr/bin/apt-get' install -y ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packages.toStdString() + (c.root ? " as root" : " through pkexec"));
        Machine machine;
        machine.root = c.root;
        machine.baseTools = c.baseTools;
        // Only apt-get at first; each flag of the case adds its tool.
        machine.paths = {kApt};
        if (c.wgQuick)
            machine.paths << kWgQuick;
        if (c.wireguardGo)
            machine.paths << kWireguardGo;
        if (c.firewall)
            machine.paths << kNft;
        if (c.resolvconf)
            machine.paths << kResolvconf;
        SetupModel model(machine.environment());
        Watch watch(model);
        model.startInstallation();

        // One program for both apt-get runs: one password prompt.
        ASSERT_EQ(machine.calls.size(), 1u);
        const Call& call = *machine.calls[0];
        // As root, the script goes to /bin/sh -c, and DEBIAN_FRONTEND, PATH and LANG travel in the
        // process environment.
        if (c.root) {
            EXPECT_EQ(call.program, QStringLiteral("/bin/sh"));
            EXPECT_EQ(call.arguments.value(0), QStringLiteral("-c"));
            EXPECT_EQ(scriptOf(call, true), aptRuns + c.packages);
            ASSERT_TRUE(call.environment.has_value());
            EXPECT_EQ(call.environment->value(QStringLiteral("DEBIAN_FRONTEND")), QStringLiteral("noninteractive"));
            EXPECT_EQ(call.environment->value(QStringLiteral("PATH")), path);
            EXPECT_EQ(call.environment->value(QStringLiteral("LANG")), QStringLiteral("de_DE.UTF-8"));
        } else {
            // Through pkexec, program and arguments must equal what
            // HelperInstaller::privilegedCommand builds for the same script, so both share one way
            // of wrapping.
            const HelperInstaller::PrivilegedCommand expected =
                HelperInstaller::privilegedCommand(scriptOf(call, false), false);
            EXPECT_EQ(call.program, expected.program);
            EXPECT_EQ(call.arguments, expected.arguments);
            // pkexec clears the environment: the script sets it again.
            EXPECT_EQ(scriptOf(call, false), QStringLiteral("DEBIAN_FRONTEND=noninteractive PATH='") + path
                                                 + QStringLiteral("' LANG='de_DE.UTF-8'; export DEBIAN_FRONTEND PATH "
                                                                  "LANG; ")
                                                 + aptRuns + c.packages);
            // No environment is passed to the runner, because the script itself exports the
            // values.
            EXPECT_FALSE(call.environment.has_value());
        }
        // The phase switches to installingWireGuard synchronously, before the call ends.
        EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());
        EXPECT_TRUE(model.hasInstallTask());

        // All tools appear before the call ends. The model probes again after the run, and only
        // with every tool present does it go idle.
        machine.paths << kWgQuick << kWireguardGo << kNft << kResolvconf << QStringLiteral("/usr/bin/bash")
                      << QStringLiteral("/usr/sbin/ip");
        // Exit status 0 with the tools present ends in idle, and the output is not shown.
        machine.calls[0]->finish(0, QStringLiteral("Setting up wireguard-go ...\n"));
        waitUntilReturned(machine.calls[0]);
        EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
        EXPECT_EQ(model.activity(), QString());
        EXPECT_FALSE(model.hasInstallTask());
        EXPECT_TRUE(model.status().toolsPresent());
        // Exactly two phase changes: installingWireGuard at the start and idle at the end.
        EXPECT_EQ(watch.phases, (std::vector<SetupModel::Phase>{SetupModel::Phase::installingWireGuard(),
                                                                SetupModel::Phase::idle()}));
    }
}

// The engine's script run by a real shell against a stand-in apt-get that
// logs what it is asked and answers as the case says.
TEST(SetupModel, TheListsAreFetchedFirstAndAFailedUpdateDoesNotStopTheInstall)
{
    // Status 100 means failure for the fake apt-get. The shell's exit status must equal the
    // install status in every case.
    struct Case {
        const char* name;
        int updateStatus;
        int installStatus;
        bool root;
    };
    const Case cases[] = {
        {"both succeed", 0, 0, true},
        {"update fails, the old lists still serve", 100, 0, true},
        {"install fails", 0, 100, true},
        {"update fails through pkexec", 100, 0, false},
        {"install fails through pkexec", 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Each run of the fake apt-get appends one line to this file, so its content shows order
        // and arguments.
        const QString log = dir.filePath(QStringLiteral("log"));
        const QString fakeApt = dir.filePath(QStringLiteral("apt-get"));
        {
            QFile script(fakeApt);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // The script logs its arguments and DEBIAN_FRONTEND, prints "apt" with its first
            // argument, and exits with the update status for update and with the install status
            // otherwise.
            script.write(QStringLiteral("#!/bin/sh\necho \"$* $DEBIAN_FRONTEND\" >> '%1'\necho \"apt $1\"\n"
                                        "[ \"$1\" = update ] && exit %2\nexit %3\n")
                             .arg(log)
                             .arg(c.updateStatus)
                             .arg(c.installStatus)
                             .toUtf8());
            script.close();
            // Owner read, write and execute, so the shell can run the file by its path.
            ASSERT_TRUE(
                script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        Machine machine;
        machine.root = c.root;
        // With apt-get and wg-quick present, the run installs wireguard-go, nftables and
        // openresolv, which the log check expects.
        machine.paths = {kApt, kWgQuick};
        SetupModel model(machine.environment());
        model.startInstallation();
        ASSERT_EQ(machine.calls.size(), 1u);
        const Call& call = *machine.calls[0];

        // Through pkexec the first argument is the shell and the rest are its arguments. Dropping
        // pkexec runs the same script with no password prompt.
        QStringList arguments = c.root ? call.arguments : call.arguments.mid(1);
        const QString program = c.root ? call.program : call.arguments.first();
        // Every quoted apt-get path is pointed at the fake one, quoted the way HelperInstaller
        // quotes paths.
        arguments.replaceInStrings(QStringLiteral("'/usr/bin/apt-get'"), HelperInstaller::shellQuoted(fakeApt));
        QProcess shell;
        // As root the recorded environment becomes the whole process environment. Through pkexec
        // the process gets none, so the script must supply its own.
        if (call.environment) {
            QProcessEnvironment environment;
            for (auto it = call.environment->cbegin(); it != call.environment->cend(); ++it)
                environment.insert(it.key(), it.value());
            shell.setProcessEnvironment(environment);
        } else {
            shell.setProcessEnvironment(QProcessEnvironment());
        }
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(program, arguments);
        ASSERT_TRUE(shell.waitForFinished(10000));
        EXPECT_EQ(shell.exitCode(), c.installStatus);
        // Both lines in this order prove update runs before install, and that install still runs
        // after a failed update.
        EXPECT_EQ(QString::fromUtf8(shell.readAll()), QStringLiteral("apt update\napt install\n"));
        QFile logFile(log);
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(
            QString::fromUtf8(logFile.readAll()),
            QStringLiteral("update noninteractive\ninstall -y wireguard-go nftables openresolv noninteractive\n"));
        // Ends the model's pending run, so each iteration leaves no task behind.
        machine.calls[0]->finish(1, QString());
        waitUntilReturned(machine.calls[0]);
    }
}

// Lines from the program become the model's activity, from whichever thread they arrive.
TEST(SetupModel, OutputLinesReachActivity)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt, kWgQuick};
    SetupModel model(machine.environment());
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 1u);
    machine.calls[0]->emitLine(QStringLiteral("Unpacking wireguard-go (0.0.20220316-1+b4) ..."));
    // activity changes only once the line has crossed to the model's thread, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.activity() == QStringLiteral("Unpacking wireguard-go (0.0.20220316-1+b4) ..."); }, 5000));

    // The public callback, as any runner would call it, from any thread.
    std::thread([&] { model.showOutputLine(QStringLiteral("Setting up wireguard-go")); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.activity() == QStringLiteral("Setting up wireguard-go"); }, 5000));

    // A failed end clears activity again.
    machine.calls[0]->finish(1, QString());
    waitUntilReturned(machine.calls[0]);
    EXPECT_EQ(model.activity(), QString());
}

TEST(SetupModel, FailureTextsCarryTheOutputsTail)
{
    // Each line is followed by an empty line, so the output has twenty lines, half of them empty.
    QString tenLines;
    for (int i = 1; i <= 10; ++i)
        tenLines += QStringLiteral("line %1\n\n").arg(i);
    struct Case {
        const char* name;
        int status;
        QString output;
        bool toolsAppear;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"ten lines: the last six", 100, tenLines, false,
         kFailedText + QStringLiteral("\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10")},
        {"lines are not trimmed", 100, QStringLiteral("E: one \n  E: two\n"), false,
         kFailedText + QStringLiteral("\nE: one \n  E: two")},
        {"no output at all", 1, QString(), false, kFailedText + QStringLiteral("\n")},
        {"status 0 but still missing", 0, QStringLiteral("Done\n"), false, kFailedText + QStringLiteral("\nDone")},
        {"tools there but status non-zero", 1, QStringLiteral("W: late\n"), true,
         kFailedText + QStringLiteral("\nW: late")},
        {"126 as root is apt's own status", 126, QStringLiteral("E: one\n"), false,
         kFailedText + QStringLiteral("\nE: one")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.paths = {kNft, kResolvconf, kApt};
        // Answers at once. When toolsAppear is set the tools show up during the run, so the
        // model's probe afterwards finds them.
        machine.answer = [&](Call&) -> std::optional<Shell::Result> {
            if (c.toolsAppear)
                machine.paths << kWgQuick << kWireguardGo << kNft << kResolvconf;
            return Shell::Result{c.status, c.output};
        };
        SetupModel model(machine.environment());
        model.startInstallation();
        ASSERT_EQ(machine.calls.size(), 1u);
        waitUntilReturned(machine.calls[0]);
        EXPECT_EQ(model.phase(), SetupModel::Phase::failed(c.expected));
        EXPECT_EQ(model.activity(), QString());
        EXPECT_FALSE(model.hasInstallTask());
        // The model probes again after a failed run too, so status reflects tools that appeared
        // even though the phase is failed.
        EXPECT_EQ(model.status().wireguardGoInstalled, c.toolsAppear);
    }
}

// Through pkexec, statuses 126 and 127 with pkexec's own words map to German prompt texts; other
// statuses keep apt's failure text.
TEST(SetupModel, PkexecsOwnFailuresAreSaidInGerman)
{
    struct Case {
        const char* name;
        int status;
        QString output;
        QString expected;
    };
    // Status 127 with output that is none of pkexec's known words gives the text without detail.
    // Status 126 with a dismissal says nothing was changed.
    const std::vector<Case> cases = {
        {"no polkit", 127,
         QStringLiteral("Error getting authority: Error initializing authority: Could not connect: No such file or "
                        "directory\n"),
         *HelperInstaller::promptFailureText(127)},
        {"dialog dismissed", 126, QStringLiteral("Error executing command as another user: Request dismissed\n"),
         QStringLiteral("Abgebrochen – es wurde nichts geändert.")},
        // polkit runs, but no agent asks for the password: Debian 12's pkexec
        // and the older wording.
        {"no agent", 127, QString::fromUtf8(PkexecWords::noAgent), *HelperInstaller::promptFailureText(127, kNoAgent)},
        {"no agent, older pkexec", 127, QString::fromUtf8(PkexecWords::noAgentOlder),
         *HelperInstaller::promptFailureText(127, kNoAgent)},
        {"polkit said no", 127, QString::fromUtf8(PkexecWords::notAuthorized),
         *HelperInstaller::promptFailureText(127, QString::fromUtf8(PkexecWords::notAuthorized))},
        // Anything else is apt's, with its tail as always.
        {"apt failed", 100, QStringLiteral("E: Unable to locate package wireguard-go\n"),
         kFailedText + QStringLiteral("\nE: Unable to locate package wireguard-go")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.root = false;
        machine.paths = {kNft, kResolvconf, kApt};
        // Each case fails at once with its status and output, not as root.
        machine.answer = [&](Call&) { return std::optional<Shell::Result>(Shell::Result{c.status, c.output}); };
        SetupModel model(machine.environment());
        model.startInstallation();
        ASSERT_EQ(machine.calls.size(), 1u);
        waitUntilReturned(machine.calls[0]);
        EXPECT_EQ(model.phase(), SetupModel::Phase::failed(c.expected));
        EXPECT_FALSE(model.hasInstallTask());
    }
    // The German openings of the three prompt texts, checked directly on the helper.
    EXPECT_TRUE(HelperInstaller::promptFailureText(127)->startsWith(
        QStringLiteral("Keine Passwortabfrage möglich: Auf diesem System läuft kein polkit. ")));
    EXPECT_TRUE(HelperInstaller::promptFailureText(127, kNoAgent)
                    ->startsWith(QStringLiteral("Keine Passwortabfrage möglich: polkit läuft, aber in deiner Sitzung "
                                                "ist kein Programm da, das nach dem Passwort fragt")));
    EXPECT_TRUE(HelperInstaller::promptFailureText(127, QString::fromUtf8(PkexecWords::notAuthorized))
                    ->startsWith(QStringLiteral("Nicht erlaubt: polkit hat den Befehl nicht zugelassen")));
}

// The apt run as an ordinary user, with a real pkexec process (a stand-in
// that answers as Debian's does) and the real shell runner: what pkexec says
// on failing becomes the matching text, and apt is not started.
TEST(SetupModel, PkexecProcessFailuresOfTheAptRunAreSaidInGerman)
{
    // The process's answers come from this object, and starts() counts how often it ran.
    StandInPkexec pkexec;
    ASSERT_TRUE(pkexec.valid());
    int started = 0;
    // One case per entry of PkexecWords::failures, each with its status, its words and the opening
    // the shown text must have.
    for (const PkexecWords::Failure& c : PkexecWords::failures) {
        SCOPED_TRACE(c.name);
        pkexec.answer(c.status, c.words);
        Machine machine;
        machine.root = false;
        // wg-quick and wireguard-go are missing, so every start needs a privileged run.
        machine.paths = {kNft, kApt};
        SetupEnvironment environment = machine.environment();
        // The real Shell::run replaces the recording runner, so the model sees real process output
        // and exit status.
        environment.runShell = &Shell::run;
        SetupModel model(environment);
        model.startInstallation();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.phase().kind() == SetupModel::Phase::Kind::failed; }, 10000));
        // pkexec starts exactly once per case, counted across the loop.
        EXPECT_EQ(pkexec.starts(), ++started);
        const QString shown = model.phase().message();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.shownStart))) << shown.toStdString();
        // The shown text carries none of pkexec's English error wording.
        EXPECT_FALSE(shown.contains(QStringLiteral("Error"))) << shown.toStdString();
    }
}

// pkexec hands apt an empty environment: the session's language goes along
// in the script, so that apt's own lines come in the user's language.
TEST(SetupModel, AptSpeaksTheSessionsLanguageThroughPkexec)
{
    // Only LANG, LANGUAGE, LC_ALL and LC_MESSAGES of the session go into the script. LC_TIME and
    // HOME stay behind, and an empty session adds nothing.
    const struct {
        const char* name;
        Shell::Environment session;
        QStringList expected;  // what the root shell sees, besides PATH and DEBIAN_FRONTEND
    } cases[] = {
        {"all four",
         {{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")},
          {QStringLiteral("LANGUAGE"), QStringLiteral("de_DE:de")},
          {QStringLiteral("LC_ALL"), QStringLiteral("de_AT.UTF-8")},
          {QStringLiteral("LC_MESSAGES"), QStringLiteral("de_CH.UTF-8")},
          {QStringLiteral("LC_TIME"), QStringLiteral("en_GB.UTF-8")},
          {QStringLiteral("HOME"), QStringLiteral("/home/anna")}},
         {QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LANGUAGE=de_DE:de"), QStringLiteral("LC_ALL=de_AT.UTF-8"),
          QStringLiteral("LC_MESSAGES=de_CH.UTF-8")}},
        {"only LANG", {{QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8")}}, {QStringLiteral("LANG=de_DE.UTF-8")}},
        {"none", {}, {}},
        // A value is one word to the shell, whatever it holds.
        {"a value that would end a quote",
         {{QStringLiteral("LANGUAGE"), QStringLiteral("de'; touch /x; '")}},
         {QStringLiteral("LANGUAGE=de'; touch /x; '")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.root = false;
        machine.paths = {kApt, kWgQuick, kWireguardGo};
        SetupEnvironment environment = machine.environment();
        const Shell::Environment session = c.session;
        // The case's session replaces the Machine's fixed one.
        environment.processEnvironment = [session] { return session; };
        SetupModel model(environment);
        model.startInstallation();
        ASSERT_EQ(machine.calls.size(), 1u);

        // The script up to apt, run by a real shell with nothing inherited, as pkexec runs it.
        const QString script = scriptOf(*machine.calls[0], false);
        // Cuts the script where the first apt-get starts, leaving only the environment setup, and
        // env is appended to print what was exported.
        const qsizetype apt = script.indexOf(QStringLiteral("'/usr/bin/apt-get'"));
        ASSERT_GT(apt, 0);
        QProcess shell;
        // An empty environment, matching what pkexec hands the root shell.
        shell.setProcessEnvironment(QProcessEnvironment());
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script.left(apt) + QStringLiteral("env")});
        ASSERT_TRUE(shell.waitForFinished(5000));
        QStringList seen =
            QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // PATH and DEBIAN_FRONTEND are checked in the package cases, and PWD is set by the shell
        // itself.
        seen.removeIf([](const QString& line) {
            return line.startsWith(QStringLiteral("PATH=")) || line.startsWith(QStringLiteral("DEBIAN_FRONTEND="))
                   || line.startsWith(QStringLiteral("PWD="));
        });
        seen.sort();
        QStringList expected = c.expected;
        expected.sort();
        // The quote-breaking value comes back as one intact value, so the model's quoting keeps it
        // a single word.
        EXPECT_EQ(seen, expected);
        machine.calls[0]->finish(1, QString());
        waitUntilReturned(machine.calls[0]);
    }
}

// A failure names what the run installed, and leads with the missing
// internet connection where apt (in English or German) reached no mirror.
TEST(SetupModel, FailuresSayWhatWasInstalledAndWhenNoMirrorAnswered)
{
    // Leads every failure where no mirror answered. It ends in a newline so the package headline
    // follows on its own line.
    const QString noMirror = QStringLiteral(
        "Keine Internetverbindung: APT hat keine seiner Paketquellen erreicht. Prüfe die Verbindung dieses Rechners "
        "und versuche es dann erneut.\n");
    const QString nftFailed = QStringLiteral("nftables ließ sich nicht installieren.");
    // onlyFirewall puts wireguard-go there, leaving the firewall and perhaps openresolv as the
    // only packages. extrasThere are further paths present; by default resolvconf, so openresolv
    // is not requested.
    const struct {
        const char* name;
        bool onlyFirewall;
        QString output;
        QString expected;
        // With resolvconf missing and nft present, only openresolv is requested and named in the
        // headline.
        QStringList extrasThere = {kResolvconf};
    } cases[] = {
        {"openresolv alone",
         true,
         QStringLiteral("E: Unable to locate package openresolv\n"),
         QStringLiteral("openresolv ließ sich nicht installieren.\nE: Unable to locate package openresolv"),
         {kNft}},
        {"nftables and openresolv",
         true,
         QStringLiteral("E: Unable to locate package openresolv\n"),
         QStringLiteral("nftables und openresolv ließen sich nicht installieren.\nE: Unable to locate package "
                        "openresolv"),
         {}},
        {"nftables alone, an apt error", true, QStringLiteral("E: Unable to locate package nftables\n"),
         nftFailed + QStringLiteral("\nE: Unable to locate package nftables")},
        {"the WireGuard tools, an apt error", false, QStringLiteral("E: Unable to locate package wireguard-go\n"),
         kFailedText + QStringLiteral("\nE: Unable to locate package wireguard-go")},
        {"no name resolution", true,
         QStringLiteral("Err:1 http://deb.debian.org/debian bookworm InRelease\n  Temporary failure resolving "
                        "'deb.debian.org'\nE: Unable to locate package nftables\n"),
         noMirror + nftFailed
             + QStringLiteral("\nErr:1 http://deb.debian.org/debian bookworm InRelease\n  Temporary failure resolving "
                              "'deb.debian.org'\nE: Unable to locate package nftables")},
        {"could not resolve", false, QStringLiteral("E: Failed to fetch http://x/y  Could not resolve 'x'\n"),
         noMirror + kFailedText + QStringLiteral("\nE: Failed to fetch http://x/y  Could not resolve 'x'")},
        {"no connection", false, QStringLiteral("E: Unable to connect to deb.debian.org:80:\n"),
         noMirror + kFailedText + QStringLiteral("\nE: Unable to connect to deb.debian.org:80:")},
        {"German: no name resolution", true,
         QStringLiteral("  Temporärer Fehlschlag beim Auflösen von »deb.debian.org«\n"),
         noMirror + nftFailed + QStringLiteral("\n  Temporärer Fehlschlag beim Auflösen von »deb.debian.org«")},
        {"German: no connection", false,
         QStringLiteral("Verbindung mit deb.debian.org:80 nicht möglich (101: Das Netzwerk ist nicht erreichbar)\n"),
         noMirror + kFailedText
             + QStringLiteral(
                 "\nVerbindung mit deb.debian.org:80 nicht möglich (101: Das Netzwerk ist nicht erreichbar)")},
        {"German: a connection timed out", false,
         QStringLiteral("Verbindung mit ftp.de.debian.org:80 konnte nicht aufgebaut werden (x), Zeitüberschreitung "
                        "aufgetreten\n"),
         noMirror + kFailedText
             + QStringLiteral("\nVerbindung mit ftp.de.debian.org:80 konnte nicht aufgebaut werden (x), "
                              "Zeitüberschreitung aufgetreten")},
        {"a dpkg failure is no network failure", true,
         QStringLiteral("E: Sub-process /usr/bin/dpkg returned an error code (1)\n"),
         nftFailed + QStringLiteral("\nE: Sub-process /usr/bin/dpkg returned an error code (1)")},
    };
    // The headline names the packages the run was to install: one takes "ließ", two take "ließen".
    // The WireGuard tools always get kFailedText. The network line appears only for the English
    // and German resolve, connect and timeout wordings, not for a dpkg error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine;
        machine.paths = {kApt, kWgQuick};
        if (c.onlyFirewall)
            machine.paths << kWireguardGo;
        for (const QString& extra : c.extrasThere)
            machine.paths << extra;
        // Every case fails with apt's status 100 and the case's output.
        machine.answer = [&](Call&) { return std::optional<Shell::Result>(Shell::Result{100, c.output}); };
        SetupModel model(machine.environment());
        model.startInstallation();
        ASSERT_EQ(machine.calls.size(), 1u);
        waitUntilReturned(machine.calls[0]);
        EXPECT_EQ(model.phase(), SetupModel::Phase::failed(c.expected));
    }
}

// pkexec that cannot be started because it is not there: the German text
// names its packages, not Qt's "execvp: …".
TEST(SetupModel, AMissingPkexecIsSaidInGerman)
{
    // Status -1 with execvp words is what a start failure looks like. The exists probe on
    // pkexecPath decides whether the model shows pkexecMissingText or apt's failure text with the
    // output.
    for (const bool pkexecThere : {false, true}) {
        SCOPED_TRACE(pkexecThere ? "pkexec there" : "pkexec missing");
        Machine machine;
        machine.root = false;
        // Only nftables is missing, so the apt failure headline names it alone.
        machine.paths = {kApt, kWgQuick, kWireguardGo, kResolvconf};
        if (pkexecThere)
            machine.paths << HelperInstaller::pkexecPath();
        machine.answer = [](Call&) {
            return std::optional<Shell::Result>(Shell::Result{-1, QStringLiteral("execvp: No such file or directory")});
        };
        SetupModel model(machine.environment());
        model.startInstallation();
        ASSERT_EQ(machine.calls.size(), 1u);
        // Not root, so the program started is pkexec even when its path is absent.
        EXPECT_EQ(machine.calls[0]->program, HelperInstaller::pkexecPath());
        waitUntilReturned(machine.calls[0]);
        EXPECT_EQ(model.phase(),
                  SetupModel::Phase::failed(pkexecThere ? QStringLiteral("nftables ließ sich nicht installieren.\n"
                                                                         "execvp: No such file or directory")
                                                        : HelperInstaller::pkexecMissingText()));
    }
}

// Without apt-get and without a selector the start fails before any program runs.
TEST(SetupModel, WithoutAptFailsAtOnce)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kWgQuick};
    SetupModel model(machine.environment());
    model.startInstallation();
    // The failure is set synchronously inside startInstallation.
    EXPECT_TRUE(machine.calls.empty());
    EXPECT_EQ(model.phase(), SetupModel::Phase::failed(QStringLiteral(
                                 "Es wurde kein unterstützter Paketverwalter gefunden. PellVesk installiert die "
                                 "WireGuard-Werkzeuge mit apt (/usr/bin/apt-get).")));
    EXPECT_FALSE(model.hasInstallTask());

    // A failed run does not block the next one.
    machine.paths << kApt;
    // A failed phase does not block: the next start is accepted at once.
    model.startInstallation();
    EXPECT_EQ(machine.calls.size(), 1u);
    EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());
}

TEST(SetupModel, SecondStartWhileBusyDoesNothing)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt};
    SetupModel model(machine.environment());
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 1u);
    // Starts while busy start nothing and leave the phase as it is.
    model.startInstallation();
    model.startInstallation();
    EXPECT_EQ(machine.calls.size(), 1u);
    EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());

    // The tools appear, so finishing with status 0 ends the one run in idle.
    machine.paths << kWgQuick << kWireguardGo;
    machine.calls[0]->finish(0, QString());
    waitUntilReturned(machine.calls[0]);
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
}

TEST(SetupModel, CancelWhileAptRuns)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt};
    SetupModel model(machine.environment());
    Watch watch(model);
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 1u);
    machine.calls[0]->emitLine(QStringLiteral("Reading package lists..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.activity().isEmpty(); }, 5000));

    // Cancel resets the model at once, without waiting for the program, which keeps running.
    model.cancelInstallation();
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    EXPECT_EQ(model.activity(), QString());
    EXPECT_FALSE(model.hasInstallTask());
    // Counts taken after the cancel; the run's late end must add no signal.
    const int statusChanges = watch.statusChanges;
    const std::size_t phaseChanges = watch.phases.size();

    // apt runs to its end; the run then ends without touching the model.
    machine.paths << kWgQuick << kWireguardGo;
    // Neither this line nor the successful end may reach the model.
    machine.calls[0]->emitLine(QStringLiteral("Setting up wireguard-go ..."));
    machine.calls[0]->finish(0, QStringLiteral("Setting up wireguard-go ...\n"));
    waitUntilReturned(machine.calls[0]);
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    EXPECT_EQ(model.activity(), QString());
    EXPECT_EQ(watch.statusChanges, statusChanges);
    EXPECT_EQ(watch.phases.size(), phaseChanges);
    // The cancelled run's end does not probe again, so status still shows the tool missing though
    // its path exists now.
    EXPECT_FALSE(model.status().wireguardGoInstalled) << "the cancelled run did not detect again";

    // Cancelling with nothing running only shows idle.
    model.cancelInstallation();
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
}

TEST(SetupModel, CancelledRunCannotDisturbANewerOne)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt};
    SetupModel model(machine.environment());
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 1u);
    const std::shared_ptr<Call> first = machine.calls[0];
    // The first call stays pending in the Machine after the cancel.
    model.cancelInstallation();

    model.startInstallation();
    // A new start after cancel begins its own call even while the first one still runs.
    ASSERT_EQ(machine.calls.size(), 2u);
    const std::shared_ptr<Call> second = machine.calls[1];
    EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());

    // The old run's program prints and fails late, while the new one is busy.
    first->emitLine(QStringLiteral("E: Could not get lock /var/lib/dpkg/lock-frontend"));
    first->finish(100, QStringLiteral("E: Could not get lock /var/lib/dpkg/lock-frontend\n"));
    waitUntilReturned(first);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());
    EXPECT_TRUE(model.hasInstallTask());
    EXPECT_EQ(model.activity(), QString());

    // The newer run's lines still reach activity.
    second->emitLine(QStringLiteral("Setting up wireguard-tools ..."));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.activity() == QStringLiteral("Setting up wireguard-tools ..."); }, 5000));
    machine.paths << kWgQuick << kWireguardGo;
    second->finish(0, QString());
    waitUntilReturned(second);
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    EXPECT_FALSE(model.hasInstallTask());

    // Likewise an old run that finishes well after a newer one failed leaves the failure shown.
    machine.paths = {kNft, kResolvconf, kApt};
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 3u);
    // The third run is cancelled while its call is still pending.
    model.cancelInstallation();
    // The fourth run fails as soon as it starts.
    machine.answer = [](Call&) {
        return std::optional<Shell::Result>(Shell::Result{1, QStringLiteral("E: broken\n")});
    };
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 4u);
    waitUntilReturned(machine.calls[3]);
    const SetupModel::Phase failure = model.phase();
    EXPECT_EQ(failure, SetupModel::Phase::failed(kFailedText + QStringLiteral("\nE: broken")));
    machine.paths << kWgQuick << kWireguardGo;
    // The cancelled third run ends with status 0 and tools present, yet the fourth run's failure
    // stays shown.
    machine.calls[2]->finish(0, QString());
    waitUntilReturned(machine.calls[2]);
    EXPECT_EQ(model.phase(), failure);
}

TEST(SetupModel, WaitsForDeveloperToolsWhereThePlatformHasThem)
{
    Machine machine;
    machine.withSelector = true;
    machine.paths = {kNft, kResolvconf, kApt};
    SetupModel model(machine.environment());
    // With developerToolsReady false the tools count as missing even though their directory is
    // listed.
    EXPECT_FALSE(model.status().commandLineToolsInstalled);

    // With a package manager present the developer tools are not needed.
    machine.answer = [](Call&) { return std::optional<Shell::Result>(Shell::Result{1, QString()}); };
    model.startInstallation();
    ASSERT_EQ(machine.calls.size(), 1u);
    EXPECT_EQ(machine.calls[0]->program, QStringLiteral("/bin/sh"));
    waitUntilReturned(machine.calls[0]);

    // Without one, the installer dialog is opened and the tools are polled for.
    Machine bare;
    bare.withSelector = true;
    bare.paths = {};
    // The only program started must be the selector with --install and no environment. Its status
    // 1 does not end the wait.
    bare.answer = [&](Call& call) -> std::optional<Shell::Result> {
        EXPECT_EQ(call.program, kSelector);
        EXPECT_EQ(call.arguments, QStringList{QStringLiteral("--install")});
        EXPECT_FALSE(call.environment.has_value());
        return Shell::Result{1, QStringLiteral("xcode-select: note: install requested\n")};
    };
    SetupModel waiting(bare.environment());
    Watch watch(waiting);
    waiting.startInstallation();
    EXPECT_EQ(waiting.phase(), SetupModel::Phase::waitingForCommandLineTools());
    const int checksBefore = bare.selectorChecks;
    // At least three polls with the tools still missing show the model keeps polling at the 10 ms
    // interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bare.selectorChecks >= checksBefore + 3; }, 5000));
    // From the next poll on the probe reports the tools ready.
    bare.developerToolsReady = true;
    // Found at a poll; with no package manager the run fails right after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !waiting.phase().isBusy(); }, 5000));
    EXPECT_EQ(waiting.phase().kind(), SetupModel::Phase::Kind::failed);
    EXPECT_TRUE(waiting.phase().message().startsWith(QStringLiteral("Es wurde kein unterstützter Paketverwalter")));
    EXPECT_TRUE(waiting.status().commandLineToolsInstalled);
    // Only the selector was started; no apt run followed the failure.
    EXPECT_EQ(bare.calls.size(), 1u);
}

TEST(SetupModel, CancelWhileWaitingForDeveloperTools)
{
    Machine machine;
    machine.withSelector = true;
    machine.answer = [](Call&) { return std::optional<Shell::Result>(Shell::Result{0, QString()}); };
    SetupModel model(machine.environment());
    Watch watch(model);
    model.startInstallation();
    ASSERT_EQ(model.phase(), SetupModel::Phase::waitingForCommandLineTools());
    // The empty answer with status 0 still leaves the model waiting and polling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return machine.selectorChecks >= 3; }, 5000));

    model.cancelInstallation();
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    const int statusChanges = watch.statusChanges;
    // After cancel no further poll runs, even when the tools and apt-get appear.
    const int checks = machine.selectorChecks;
    // Even when the tools turn up now, the cancelled run goes no further.
    machine.developerToolsReady = true;
    machine.paths << kApt;
    QTest::qWait(100);
    EXPECT_EQ(machine.selectorChecks, checks);
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
    EXPECT_EQ(watch.statusChanges, statusChanges);
    // Only the selector call was made; the cancelled run never started apt.
    EXPECT_EQ(machine.calls.size(), 1u);
}

TEST(SetupModel, CancelWhileTheInstallerDialogOpens)
{
    Machine machine;
    machine.withSelector = true;
    SetupModel model(machine.environment());
    model.startInstallation();
    // No answer is set, so the selector call stays pending.
    ASSERT_EQ(machine.calls.size(), 1u);
    model.cancelInstallation();
    const int checks = machine.selectorChecks;
    // Finishing the selector after the cancel must not start polling.
    machine.calls[0]->finish(0, QString());
    waitUntilReturned(machine.calls[0]);
    EXPECT_EQ(machine.selectorChecks, checks) << "no poll after the cancel";
    EXPECT_EQ(model.phase(), SetupModel::Phase::idle());
}

TEST(SetupModel, DeveloperToolsThatNeverComeFailAfterTheDeadline)
{
    Machine machine;
    machine.withSelector = true;
    machine.answer = [](Call&) { return std::optional<Shell::Result>(Shell::Result{0, QString()}); };
    SetupEnvironment environment = machine.environment();
    // A 60 ms deadline with polls every 10 ms, so several polls happen before the failure.
    environment.commandLineToolsTimeout = 60ms;
    SetupModel model(std::move(environment));
    model.startInstallation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.phase().isBusy(); }, 5000));
    // The failure's wording does not depend on commandLineToolsTimeout, which is 60 ms here.
    EXPECT_EQ(model.phase(), SetupModel::Phase::failed(QStringLiteral(
                                 "Die Befehlszeilenwerkzeuge von Apple sind nach einer Stunde noch nicht da. Bitte im "
                                 "Dialog von Apple auf „Installieren“ klicken und es dann erneut versuchen.")));
    EXPECT_GE(machine.selectorChecks, 3);
}

TEST(SetupModel, SharedModelLivesOnTheGuiThread)
{
    SetupModel* fromWorker = nullptr;
    // Called from a worker thread, shared() returns the same instance as from the main thread.
    std::thread([&] { fromWorker = SetupModel::shared(); }).join();
    EXPECT_EQ(fromWorker, SetupModel::shared());
    // That instance belongs to the application's thread, whichever thread asked for it.
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
}

TEST(SetupModel, ModelGoneWhileAptRuns)
{
    Machine machine;
    machine.paths = {kNft, kResolvconf, kApt};
    auto model = std::make_unique<SetupModel>(machine.environment());
    model->startInstallation();
    ASSERT_EQ(machine.calls.size(), 1u);
    // The model is destroyed while its call is pending. The late line and the result must reach
    // nothing.
    model.reset();
    machine.calls[0]->emitLine(QStringLiteral("late line"));
    machine.calls[0]->finish(0, QString());
    waitUntilReturned(machine.calls[0]);
    QCoreApplication::processEvents();
    // The run resumed without its model and started no further program.
    EXPECT_EQ(machine.calls.size(), 1u) << "the run ended without going on";
}

}  // namespace
