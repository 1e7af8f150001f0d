/*
 * Checks how the tunnel manager copes when its state file or a configuration is a named pipe, a
 * link to /dev/zero, a folder, an oversized file, JSON nested too deeply, or bytes that are not
 * JSON. Each parameter's factory builds the obstacle before the manager starts. A PipeWatchdog
 * bounds any blocking during start-up. The test then checks the banner, that no tunnel is brought
 * up, which reads were reported, and that the next save moves the bad file aside under a
 * state.json.unreadable- name and writes defaults. Further tests cover the nesting limit at its
 * boundary, the kept-aside copy's bytes and mode, and a folder where the move cannot happen.
 */
#include "BoundedFile.h"
#include "HostileFiles.h"
#include "JsonDepth.h"
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

#include <chrono>
#include <functional>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Expected errorMessage() whenever the state cannot be read; the tests compare it exactly, so any
// change to the manager's wording must be made here too.
const QString unreadableBanner = QStringLiteral(
    "„state.json“ ließ sich nicht lesen und wird beim nächsten Speichern als „state.json.unreadable-…“ aufbewahrt. "
    "Die zuletzt verbundenen Tunnel werden diesmal nicht wieder verbunden.");

// One hostile state: name becomes the gtest case suffix, and make builds the obstacle at the given
// path and returns whether that worked.
struct HostileState {
    const char* name;
    std::function<bool(const QString& path)> make;
    // Whether the decoder sees it (and reports it) or the reader refuses it first.
    bool reported;
};

class StateFile : public ManagerFixture {
protected:
    // QDir::System is included so that a kept-aside pipe or dangling link is counted as well as
    // regular files.
    QStringList keptAside() const
    {
        return QDir(xdg.dataHome() + QStringLiteral("/PellVesk"))
            .entryList({QStringLiteral("state.json.unreadable-*")}, QDir::AllEntries | QDir::System);
    }
};

class HostileStateFile : public StateFile, public ::testing::WithParamInterface<HostileState> {};

// A failing make would leave an ordinary missing file, so its result is asserted before the
// manager is started.
TEST_P(HostileStateFile, StartsAtOnceWithDefaultsSaysSoAndKeepsTheFileAside)
{
    addConfig("home");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(stateFile()).absolutePath()));
    ASSERT_TRUE(GetParam().make(stateFile()));
    {
        // fired() being true after the 3 s means start-up blocked on the path, as opening a pipe
        // with no writer would.
        const hostile::PipeWatchdog watchdog(stateFile(), 3s);
        TunnelManager& m = startSettled();
        EXPECT_FALSE(watchdog.fired()) << "start-up waited for a writer";
        // Defaults in force: startAtLogin is false because nothing was read.
        EXPECT_FALSE(m.startAtLogin());
        EXPECT_EQ(m.errorMessage(), unreadableBanner);
        settle();
        // No up request at all: the tunnels of the unreadable state are not restored.
        EXPECT_EQ(helper.count(HelperRequest::Command::up), 0u);
        // Read at start-up and again by the restore, each read reported.
        const auto calls = reports();
        // Cases that reach the decoder must leave at least one report and refused ones none; the
        // count is streamed for diagnosis.
        EXPECT_EQ(calls.empty(), !GetParam().reported) << calls.size();
        for (const auto& call : calls)
            EXPECT_EQ(call.context, QStringLiteral("Zustand laden"));

        // The save is what moves the file aside; it runs inside the block so the watchdog still
        // covers it.
        saveState(m);
    }
    // Exactly one copy kept aside; if there are more, their names are printed.
    EXPECT_EQ(keptAside().size(), 1) << keptAside().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
}

// Only "deep" and "garbage" are expected to reach the decoder; the others are refused by the
// reader first, "oversize" being one byte over BoundedFile::settingsLimit.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileStateFile,
    ::testing::Values(
        HostileState{"pipe", [](const QString& p) { return hostile::makePipe(p); }, false},
        HostileState{"devZero", [](const QString& p) { return hostile::linkToDevZero(p); }, false},
        HostileState{"folder", [](const QString& p) { return QDir().mkdir(p); }, false},
        HostileState{"oversize",
                     [](const QString& p) { return hostile::makeSizedFile(p, BoundedFile::settingsLimit + 1); }, false},
        HostileState{"deep", [](const QString& p) { return hostile::writeBytes(p, hostile::nestedArrays(200000)); },
                     true},
        HostileState{"garbage", [](const QString& p) { return hostile::writeBytes(p, "\x01\xfe{garbage"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateFile, AKeptAsideStateKeepsItsBytesAndModeAndItsTunnelsStayDown)
{
    addConfig("home");
    // Truncated JSON written with mode 0640, so the test can later check that the kept-aside copy
    // keeps both its bytes and its mode.
    const QByteArray broken = R"({"activeTunnels":["home"],"startAt)";
    writeFile(stateFile(), broken, 0640);
    TunnelManager& m = startSettled();
    settle();
    EXPECT_EQ(helper.count(HelperRequest::Command::up), 0u);
    EXPECT_EQ(m.errorMessage(), unreadableBanner);

    // Once only: the banner is dismissed and does not come back.
    m.clearErrorMessage();
    // The restore reaches the same broken file again; after the dismissal it must not raise the
    // banner a second time.
    QCoro::waitFor(TunnelManagerTestAccess::restoreActiveTunnels(m));  // reads the state again
    EXPECT_EQ(m.errorMessage(), std::nullopt);

    saveState(m);
    const QStringList aside = keptAside();
    ASSERT_EQ(aside.size(), 1);
    // keptAside() returns names only, so the full path is built from the data folder.
    const QString keptPath = xdg.dataHome() + QStringLiteral("/PellVesk/") + aside[0];
    EXPECT_EQ(readFile(keptPath), broken);
    EXPECT_EQ(modeOf(keptPath), 0640u);
    // A readable file is simply replaced at the next save.
    saveState(m);
    // Still one copy: the second save found a readable state and set nothing further aside.
    EXPECT_EQ(keptAside().size(), 1);
}

TEST_F(StateFile, NestingUpToTheLimitIsReadAndOneLevelMoreIsNot)
{
    // The outer object counts as one level, so depth - 1 nested arrays give depth levels in total:
    // at maxDepth the state is read, and at maxDepth + 1 it is refused.
    for (const int depth : {JsonDepth::maxDepth, JsonDepth::maxDepth + 1}) {
        // The state's object is the first level.
        writeFile(stateFile(),
                  R"({"activeTunnels":[],"startAtLogin":true,"x":)" + hostile::nestedArrays(depth - 1) + "}");
        // No helper installed, so only the state read matters for startAtLogin.
        TunnelManager& m = start(false);
        EXPECT_EQ(m.startAtLogin(), depth <= JsonDepth::maxDepth) << depth;
        // At maxDepth nothing is reported. The rejected depth adds exactly one report, so its
        // iteration sees 1.
        EXPECT_EQ(reports().size(), depth <= JsonDepth::maxDepth ? 0u : 1u) << depth;
    }
}

TEST_F(StateFile, AStateThatCannotBeKeptAsideIsNotWrittenOver)
{
    // Root can rename inside a folder without write permission, so the refusal this test needs
    // cannot happen.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root renames in a read-only folder; run as an ordinary user";
    writeFile(stateFile(), "garbage");
    TunnelManager& m = start(false);
    const QString folder = QFileInfo(stateFile()).absolutePath();
    // 0500 takes the write bit off the folder, so moving the state aside fails.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    saveState(m);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_EQ(readFile(stateFile()), "garbage");
    EXPECT_TRUE(keptAside().isEmpty());
}

// Unlike HostileState, there is no reported flag; only the address and the wait are checked.
struct HostileConfig {
    const char* name;
    std::function<bool(const QString& path)> make;
};

class HostileConfigFile : public StateFile, public ::testing::WithParamInterface<HostileConfig> {};

// A configuration is read for its address at start-up: whatever stands in the
// folder under a .conf name, the start goes on at once.
TEST_P(HostileConfigFile, GivesNoAddressWithoutWaiting)
{
    addConfig("home");
    // An odd configuration beside the ordinary "home", so the test can see that one bad file does
    // not spoil the others.
    const QString path = configPath("odd");
    ASSERT_TRUE(GetParam().make(path));
    const hostile::PipeWatchdog watchdog(path, 3s);
    TunnelManager& m = start();
    EXPECT_FALSE(watchdog.fired()) << "start-up waited for a writer";
    ASSERT_NE(row("odd"), nullptr);
    EXPECT_EQ(row("odd")->localAddress, std::nullopt);
    // "home" still gets the address from addConfig's default content.
    EXPECT_EQ(row("home")->localAddress, QStringLiteral("10.0.0.2"));
    (void)m;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileConfigFile,
                         ::testing::Values(HostileConfig{"pipe", [](const QString& p) { return hostile::makePipe(p); }},
                                           HostileConfig{"devZero",
                                                         [](const QString& p) { return hostile::linkToDevZero(p); }},
                                           HostileConfig{"oversize",
                                                         [](const QString& p) {
                                                             // A valid Address line followed by 2 MiB of '#'. The
                                                             // test expects no address, so the file's size alone
                                                             // decides and its content is never used.
                                                             return hostile::writeBytes(
                                                                 p, "[Interface]\nAddress = 10.9.9.9/32\n"
                                                                        + QByteArray(2 * 1024 * 1024, '#'));
                                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
