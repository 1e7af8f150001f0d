/*
 * Tests how TunnelManager switches tunnels through a fake helper. They check which requests go out
 * (up, down, status, teardown), in what order and how many at once, and what happens to the rows'
 * isActive and isToggling flags. They also check the error banner, the console log line and the
 * stored state file. Each test adds configurations, may mark interfaces live in the fake, and
 * installs a handler that can answer with a failure, or block on a Gate to keep a request in
 * flight. A handler that returns nullopt leaves the answer to the fake, which then succeeds.
 */
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

namespace {

using Command = HelperRequest::Command;

// Builds a failed answer with exit code 1. error and output are separate optionals so that tests
// can show which one the banner uses: the FailedUp cases show error wins, output is the fallback,
// and with neither the banner is the headline alone.
HelperResponse failed(std::optional<std::string> error, std::optional<std::string> output = std::nullopt)
{
    HelperResponse r;
    r.success = false;
    r.error = std::move(error);
    r.output = std::move(output);
    r.exitCode = 1;
    return r;
}

class Switching : public ManagerFixture {
protected:
    // Every gate is opened before the base teardown, so that no handler is left blocked in wait()
    // while the manager and the fake helper shut down.
    void TearDown() override
    {
        for (auto& gate : gates)
            gate->open();
        ManagerFixture::TearDown();
    }

    // Gates are held by unique_ptr so that the references handed out stay valid when the vector
    // grows.
    Gate& newGate()
    {
        gates.push_back(std::make_unique<Gate>());
        return *gates.back();
    }

    // Returns activeTunnels from the state file on disk. When decode gives nothing, the marker
    // "<no state>" is returned, so that a missing or broken file never compares equal to an empty
    // list.
    QStringList stateActive() const
    {
        const QByteArray data = readFile(stateFile());
        const auto state = AppState::decode(data);
        return state ? state->activeTunnels : QStringList{QStringLiteral("<no state>")};
    }

    std::vector<std::unique_ptr<Gate>> gates;
};

// The configuration has no MTU line, yet the helper sees "MTU = 1380" at the end of the
// [Interface] section, before the blank line. The config is captured at receipt, so the file is
// rewritten before the up request goes out. Requests seen: start-up status, up, then a status
// after the switch. A success also clears the earlier banner "old".
TEST_F(Switching, ToggleOnAddsTheMtuLineBeforeTheUpRequest)
{
    addConfig("home", "[Interface]\nPrivateKey = k\nAddress = 10.0.0.2/32\n\n[Peer]\nPublicKey = p\n");
    TunnelManager& m = startSettled();
    m.setErrorMessage(QStringLiteral("old"));
    // Stdout is captured to check the log line "activate <id>: success=…, output=…".
    testing::internal::CaptureStdout();
    QCoro::waitFor(m.toggle(*row("home")));
    const std::string console = testing::internal::GetCapturedStdout();

    const auto got = helper.received();
    ASSERT_EQ(got.size(), 3u);  // after the start-up's status
    EXPECT_EQ(got[1].request, (HelperRequest{Command::up, configPath("home").toStdString(), std::nullopt}));
    EXPECT_EQ(got[1].configAtReceipt,
              "[Interface]\nPrivateKey = k\nAddress = 10.0.0.2/32\nMTU = 1380\n\n[Peer]\nPublicKey = p\n");
    EXPECT_EQ(got[2].request.command, Command::status);
    EXPECT_TRUE(row("home")->isActive);
    EXPECT_FALSE(row("home")->isToggling);
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_EQ(stateActive(), QStringList{"home"});
    EXPECT_NE(console.find("[PellVesk] activate home: success=true, output=\n"), std::string::npos) << console;
}

// Switching off an active tunnel sends down for its config and saves the state with an empty list.
TEST_F(Switching, ToggleOffSendsDownAndSavesTheState)
{
    addConfig("home");
    helper.setLive({"home"});
    TunnelManager& m = startSettled();
    ASSERT_TRUE(row("home")->isActive);
    QCoro::waitFor(m.toggle(*row("home")));
    EXPECT_EQ(helper.received()[1].request,
              (HelperRequest{Command::down, configPath("home").toStdString(), std::nullopt}));
    EXPECT_FALSE(row("home")->isActive);
    EXPECT_EQ(stateActive(), QStringList{});
}

// What the user asked for is on record while the helper still works on it: a
// PellVesk killed before the answer keeps the user's "off" (and "on"), and the
// next start shows what the helper really has up.
TEST_F(Switching, TheChoiceIsStoredBeforeTheRequestGoesOut)
{
    addConfig("home");
    addConfig("office");
    addConfig("spare");
    // The stored state claims home and office are active, matching what the fake reports live, so
    // the start-up does not need to bring them up.
    writeFile(stateFile(), R"({"activeTunnels":["home","office"],"startAtLogin":false})", 0600);
    helper.setLive({"home", "office"});
    Gate& held = newGate();
    // Both up and down block in the gate, so the state file can be read while each request is
    // still in flight.
    helper.setHandler([&](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::down || r.command == Command::up)
            held.wait();  // wg-quick still at work when PellVesk is killed
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    ASSERT_TRUE(row("home")->isActive);

    auto off = m.toggle(*row("home"));
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::down) == 1; }));
    // With down still held, home is already gone from the state.
    EXPECT_EQ(stateActive(), QStringList{"office"});
    auto on = m.toggle(*row("spare"));
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::up) == 1; }));
    // With up for spare held as well, spare is already stored and home stays out of the list.
    EXPECT_EQ(stateActive(), (QStringList{"office", "spare"})) << "the pending off stays on record";

    // The next start, from what a kill left on disk: "home" is not brought up
    // again, and shows as up only because the helper still has it up.
    const std::size_t upsBefore = helper.count(Command::up);
    // A second manager starts from what is on disk while the first one's requests are still held.
    // It restores spare, since up is counted on receipt even though the gate holds it. It does not
    // send up for home, and shows home active only because the fake still reports it live.
    TunnelManager next(options());
    ASSERT_TRUE(waitUntil([&] { return helper.answered(Command::status) >= 2; }));
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::up) == upsBefore + 1; })) << "spare is restored";
    settle(30);
    for (const Tunnel& t : next.tunnels()) {
        if (t.id == QStringLiteral("home")) {
            EXPECT_TRUE(t.isActive) << "the helper still reports it live";
        }
    }
    const auto ups = helper.received();
    for (const auto& got : ups) {
        if (got.request.command == Command::up) {
            EXPECT_NE(FakeHelper::nameOf(got.request.configPath), "home");
        }
    }

    // Opening the gate lets both held requests finish, and the first manager then shows home off
    // and spare on.
    held.open();
    QCoro::waitFor(std::move(off));
    QCoro::waitFor(std::move(on));
    EXPECT_FALSE(row("home")->isActive);
    EXPECT_TRUE(row("spare")->isActive);
}

// A switch that fails leaves the state as the helper left the tunnel.
TEST_F(Switching, AFailedSwitchOnTakesTheChoiceBackOutOfTheState)
{
    // The up fails, so home, stored as chosen before the request, is taken out again and the state
    // ends with an empty list.
    addConfig("home");
    helper.setHandler([](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::up)
            return failed("RTNETLINK answers: Operation not permitted");
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    QCoro::waitFor(m.toggle(*row("home")));
    EXPECT_EQ(stateActive(), QStringList{});
}

// The copy says active while the row does not, and down is sent: the passed Tunnel, not the
// current row, decides the direction.
TEST_F(Switching, DirectionComesFromThePassedCopy)
{
    addConfig("home");
    TunnelManager& m = startSettled();
    Tunnel shown = *row("home");
    shown.isActive = true;  // as the menu showed it before a poll changed the row
    QCoro::waitFor(m.toggle(shown));
    EXPECT_EQ(helper.received()[1].request.command, Command::down);
}

// A Tunnel whose id has no row causes no request beyond the start-up status, and the state file is
// never written.
TEST_F(Switching, UnknownIdSendsNothing)
{
    addConfig("home");
    TunnelManager& m = startSettled();
    Tunnel other;
    other.id = QStringLiteral("gone");
    QCoro::waitFor(m.toggle(other));
    settle();
    EXPECT_EQ(helper.count(), 1u);  // the start-up's status alone
    EXPECT_FALSE(QFile::exists(stateFile()));
}

// When wg-quick answers "already exists" for this tunnel's name, the switch counts as a success:
// the row is active and there is no banner. The log still shows success=false with the raw text.
// The follow-up status is held so the row is checked as the switch left it.
TEST_F(Switching, AlreadyExistsCountsAsUp)
{
    addConfig("home");
    // The follow-up status answer (not live) is held back, so that the row is
    // looked at as the switch left it, before the poll has had its say.
    auto statusHeld = std::make_shared<Gate>();
    // Opens the gate when the test leaves, even through an early ASSERT return, so that the
    // handler thread is released. The shared_ptr keeps the gate alive for the lambda's copy.
    struct OpenOnExit {
        std::shared_ptr<Gate> gate;
        ~OpenOnExit() { gate->open(); }
    } release{statusHeld};
    helper.setHandler([statusHeld](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::up)
            return failed("wg-quick: `home' already exists");
        // Every request other than up waits here, including the start-up status. For that reason
        // start() is used rather than startSettled().
        statusHeld->wait();
        return std::nullopt;
    });
    TunnelManager& m = start();
    testing::internal::CaptureStdout();
    auto task = m.toggle(*row("home"));
    // Two held statuses: the start-up's, and the one the switch asks for
    // once it has dealt with the answer.
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::status) == 2; }));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(row("home")->isActive);
    EXPECT_EQ(m.errorMessage(), std::nullopt);
    EXPECT_NE(console.find("[PellVesk] activate home: success=false, output=wg-quick: `home' already exists\n"),
              std::string::npos);
    statusHeld->open();
    QCoro::waitFor(std::move(task));
    // After the status is released, the state still lists home.
    EXPECT_EQ(stateActive(), QStringList{"home"});
}

// One failed-up case: the raw helper answer and the banner it must produce.
struct FailureCase {
    const char* name;
    HelperResponse response;
    const char* banner;
};

class FailedUp : public Switching, public ::testing::WithParamInterface<FailureCase> {};

// Whatever the failed answer, the row ends neither active nor toggling, and the state holds no
// tunnel.
TEST_P(FailedUp, ShowsTheAnswerAndLeavesTheRowDown)
{
    addConfig("home");
    const HelperResponse answer = GetParam().response;
    helper.setHandler([answer](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::up)
            return answer;
        return std::nullopt;
    });
    TunnelManager& m = start();
    QCoro::waitFor(m.toggle(*row("home")));
    EXPECT_EQ(m.errorMessage(), QString::fromUtf8(GetParam().banner));
    EXPECT_FALSE(row("home")->isActive);
    EXPECT_FALSE(row("home")->isToggling);
    EXPECT_EQ(stateActive(), QStringList{});
}

// Matching "already exists" is case-sensitive: "ALREADY EXISTS" is an ordinary failure. "Tunnel
// belongs to another user" is replaced by a German sentence instead of being shown as is.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedUp,
    ::testing::Values(FailureCase{"errorText", failed("RTNETLINK answers: Operation not permitted", "out"),
                                  "„home“ ließ sich nicht einschalten.\nRTNETLINK answers: Operation not permitted"},
                      FailureCase{"outputOnly", failed(std::nullopt, "Line unrecognized"),
                                  "„home“ ließ sich nicht einschalten.\nLine unrecognized"},
                      FailureCase{"neither", failed(std::nullopt), "„home“ ließ sich nicht einschalten."},
                      FailureCase{"caseMatters", failed("ALREADY EXISTS"),
                                  "„home“ ließ sich nicht einschalten.\nALREADY EXISTS"},
                      // Not "already exists": the tunnel of that name is not this account's.
                      FailureCase{"anotherAccountsTunnel", failed("Tunnel belongs to another user"),
                                  "„home“ ließ sich nicht einschalten.\nEin Tunnel dieses Namens läuft für ein anderes "
                                  "Benutzerkonto oder das System."}),
    [](const auto& info) { return std::string(info.param.name); });

// The console line and the banner show what the user may see of an answer:
// no key, and the helper's own refusals as sentences.
TEST_F(Switching, LogAndBannerHideKeysAndSayTheHelpersRefusalsInGerman)
{
    const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
    addConfig("home");
    addConfig("work");
    helper.setLive({"work"});
    // up fails with a config line that carries the key. down fails with a helper refusal and an
    // output holding a PrivateKey line. teardown is refused as "Not authorized".
    helper.setHandler([key](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::up)
            return failed("Line unrecognized: `PresharedKy=" + key + "'\nConfiguration parsing error");
        if (r.command == Command::down)
            return failed("Config file not allowed: runs commands (PostDown)", "PrivateKey = " + key);
        if (r.command == Command::teardown)
            return failed("Not authorized");
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    ASSERT_TRUE(row("work") && row("work")->isActive);

    testing::internal::CaptureStdout();
    QCoro::waitFor(m.toggle(*row("home")));
    std::string console = testing::internal::GetCapturedStdout();
    // The unrecognised config line is replaced by "(Zeile ausgeblendet)" inside its quotes, both
    // in the banner and in the log line.
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„home“ ließ sich nicht einschalten.\nLine unrecognized: `(Zeile "
                                               "ausgeblendet)'\nConfiguration parsing error"));
    EXPECT_NE(console.find("[PellVesk] activate home: success=false, output=Line unrecognized: `(Zeile ausgeblendet)'\n"
                           "Configuration parsing error\n"),
              std::string::npos)
        << console;
    // Checks that the key, without its last character, shows up nowhere on the console.
    EXPECT_EQ(console.find(key.substr(0, 43)), std::string::npos) << console;

    testing::internal::CaptureStdout();
    QCoro::waitFor(m.toggle(*row("work")));
    console = testing::internal::GetCapturedStdout();
    // The helper's refusal of a config with PostDown becomes this German sentence. The output
    // holding the key is dropped from both banner and log.
    const QString commands = QStringLiteral(
        "Die Konfiguration führt Befehle als root aus (PostDown) – PellVesk übernimmt "
        "keine Konfiguration mit PreUp, PostUp, PreDown oder PostDown.");
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„work“ ließ sich nicht ausschalten.\n") + commands);
    EXPECT_NE(console.find("[PellVesk] deactivate work: success=false, output=" + commands.toStdString() + "\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find(key.substr(0, 43)), std::string::npos) << console;

    // "stray" is live in the fake but has no configuration, so the refresh adds it as a foreign
    // row that can only be torn down.
    helper.setLive({"work", "stray"});
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    ASSERT_NE(row("stray"), nullptr);
    m.setErrorMessage(std::nullopt);
    // A refused teardown gives a German sentence about the account and no switch headline, since
    // no switch was attempted.
    m.teardown(*row("stray"));
    ASSERT_TRUE(waitUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Der Helfer nimmt von diesem Benutzerkonto keine Aufträge an."));
}

// Stopping the fake leaves its endpoint in place with nobody answering. The failed up then shows
// HelperClient::unreachableText under the headline.
TEST_F(Switching, HelperUnreachableIsAFailedUp)
{
    addConfig("home");
    TunnelManager& m = startSettled();
    helper.stop();  // the node stays, nobody listens
    QCoro::waitFor(m.toggle(*row("home")));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„home“ ließ sich nicht einschalten.\n")
                                    + QString::fromUtf8(HelperClient::unreachableText));
    EXPECT_FALSE(row("home")->isActive);
    // The status that follows cannot reach it either: the helper screen takes over.
    EXPECT_FALSE(m.helperInstalled());
}

// A failed down marks the row inactive at once and shows the banner. Index 0 is the start-up
// status, so only the follow-up status is held. Once released, that status reports home live and
// the row turns active again, while the banner stays.
TEST_F(Switching, FailedDownMarksInactiveUntilTheStatusSaysOtherwise)
{
    addConfig("home");
    helper.setLive({"home"});
    Gate& status = newGate();
    helper.setHandler([&](const HelperRequest& r, std::size_t index) -> std::optional<HelperResponse> {
        if (r.command == Command::down)
            return failed("busy");
        if (r.command == Command::status && index > 0)
            status.wait();
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    ASSERT_TRUE(row("home")->isActive);
    auto task = m.toggle(*row("home"));
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::status) == 2; }));
    EXPECT_FALSE(row("home")->isActive);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„home“ ließ sich nicht ausschalten.\nbusy"));
    status.open();
    QCoro::waitFor(std::move(task));
    EXPECT_TRUE(row("home")->isActive);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„home“ ließ sich nicht ausschalten.\nbusy"));
}

// The list is rebuilt while up for beta is in flight, and alpha takes index 0. The answer must
// reach beta by id: beta ends active and no longer toggling, and alpha and gamma are untouched.
TEST_F(Switching, RowIsFoundAgainByIdAfterTheListWasRebuilt)
{
    addConfig("beta");
    addConfig("gamma");
    Gate& up = newGate();
    Gate& status = newGate();
    helper.setHandler([&](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::up)
            up.wait();
        if (r.command == Command::status)
            status.wait();
        return std::nullopt;
    });
    TunnelManager& m = start();
    ASSERT_EQ(ids(), (QStringList{"beta", "gamma"}));
    auto task = m.toggle(m.tunnels()[0]);
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::up) == 1; }));

    // A new file sorts first: "alpha" now sits where "beta" was.
    addConfig("alpha");
    m.refresh();
    ASSERT_EQ(ids(), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_TRUE(row("beta")->isToggling);

    up.open();
    ASSERT_TRUE(waitUntil([&] { return !row("beta")->isToggling; }));
    EXPECT_TRUE(row("beta")->isActive);
    EXPECT_FALSE(row("alpha")->isActive);
    EXPECT_FALSE(row("alpha")->isToggling);
    EXPECT_FALSE(row("gamma")->isActive);
    status.open();
    QCoro::waitFor(std::move(task));
}

// beta is deleted and the state file removed while its up is held. Once up answers, the switch
// changes no row, the state file is written again, and the follow-up status is still requested.
TEST_F(Switching, RowDeletedDuringTheRequestIsNotWrittenBack)
{
    addConfig("beta");
    addConfig("gamma");
    Gate& up = newGate();
    helper.setHandler([&](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::up)
            up.wait();
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    auto task = m.toggle(*row("beta"));
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::up) == 1; }));
    m.deleteTunnel(*row("beta"));
    ::unlink(QFile::encodeName(stateFile()).constData());
    const QList<Tunnel> before = m.tunnels();

    up.open();
    QCoro::waitFor(std::move(task));
    // The helper now reports beta live, so the status adds it as a foreign row;
    // but the switch itself wrote nothing to any row.
    EXPECT_EQ(m.tunnels()[0], before[0]);
    EXPECT_TRUE(QFile::exists(stateFile()));       // the state is still written
    EXPECT_EQ(helper.count(Command::status), 2u);  // and the status asked for, after the start-up's
}

// The state lists a, b, c and x, where x has no configuration, and d is not listed. On start, a, b
// and c are marked toggling and brought up one at a time in that order. a is held and then fails;
// b and c come up. The banner names a, and the state keeps b and c. x gets no request.
TEST_F(Switching, RestoreMarksEachTunnelByItsOwnAnswer)
{
    addConfig("a");
    addConfig("b");
    addConfig("c");
    addConfig("d");
    writeFile(stateFile(), R"({"activeTunnels":["a","b","c","x"],"startAtLogin":false})");
    Gate& firstUp = newGate();
    Gate& status = newGate();
    helper.setHandler([&](const HelperRequest& r, std::size_t index) -> std::optional<HelperResponse> {
        if (r.command == Command::up && FakeHelper::nameOf(r.configPath) == "a") {
            firstUp.wait();
            return failed("a is broken");
        }
        if (r.command == Command::status && index > 0)  // the start-up's status comes first
            status.wait();
        return std::nullopt;
    });
    TunnelManager& m = start();
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::up) == 1; }));
    EXPECT_TRUE(row("a")->isToggling);
    EXPECT_TRUE(row("b")->isToggling);
    EXPECT_TRUE(row("c")->isToggling);
    EXPECT_FALSE(row("d")->isToggling);

    firstUp.open();
    ASSERT_TRUE(waitUntil([&] { return helper.count(Command::status) == 2; }));
    // Before the status answer: the banner shows the first failure, and the
    // tunnels that did come up are marked up and stored.
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„a“ ließ sich nicht einschalten.\na is broken"));
    EXPECT_FALSE(row("a")->isActive);
    EXPECT_TRUE(row("b")->isActive);
    EXPECT_TRUE(row("c")->isActive);
    EXPECT_FALSE(row("a")->isToggling);
    EXPECT_EQ(stateActive(), (QStringList{"b", "c"}));

    const auto got = helper.received();
    // Five requests: start-up status, up for a, b and c, then one status after the restore.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].request.command, Command::status);
    EXPECT_EQ(FakeHelper::nameOf(got[1].request.configPath), "a");
    EXPECT_EQ(FakeHelper::nameOf(got[2].request.configPath), "b");
    EXPECT_EQ(FakeHelper::nameOf(got[3].request.configPath), "c");
    EXPECT_EQ(helper.maxInFlight(), 1u);  // one after another
    status.open();
    settle(200);
    EXPECT_FALSE(row("a")->isActive);
    EXPECT_TRUE(row("b")->isActive);
    EXPECT_TRUE(row("c")->isActive);
}

// a is already up and zzz has no row, so the restore sends nothing and leaves the state file byte
// for byte as it was.
TEST_F(Switching, RestoreWithNothingToDoSendsNothing)
{
    addConfig("a");
    helper.setLive({"a"});
    TunnelManager& m = startSettled();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    ASSERT_TRUE(row("a")->isActive);
    // Every stored tunnel is up already, or has no row.
    writeFile(stateFile(), R"({"activeTunnels":["a","zzz"],"startAtLogin":false})");
    const std::size_t before = helper.count();
    QCoro::waitFor(TunnelManagerTestAccess::restoreActiveTunnels(m));
    settle();
    EXPECT_EQ(helper.count(), before);
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":["a","zzz"],"startAtLogin":false})");
}

// deactivateAll sends down for a and c only, the configured tunnels that are up: b is not live and
// legacy is foreign. The 50 ms sleep in the handler would let overlapping requests show, yet at
// most one is in flight. Neither the flags nor the state file change.
TEST_F(Switching, CloseAndQuitBringsManagedTunnelsDownOneAfterAnother)
{
    addConfig("a");
    addConfig("b");
    addConfig("c");
    helper.setLive({"a", "c", "legacy"});
    TunnelManager& m = startSettled();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    writeFile(stateFile(), R"({"activeTunnels":["a","c"],"startAtLogin":false})");
    helper.setHandler([](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::down)
            QThread::msleep(50);  // gives overlapping requests a chance to show
        return std::nullopt;
    });
    const std::size_t before = helper.count();
    QCoro::waitFor(m.deactivateAll());
    const auto got = helper.received();
    ASSERT_EQ(got.size(), before + 2);
    EXPECT_EQ(got[before].request, (HelperRequest{Command::down, configPath("a").toStdString(), std::nullopt}));
    EXPECT_EQ(got[before + 1].request, (HelperRequest{Command::down, configPath("c").toStdString(), std::nullopt}));
    EXPECT_EQ(helper.maxInFlight(), 1u);
    EXPECT_TRUE(row("a")->isActive);  // no flag changed
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":["a","c"],"startAtLogin":false})");
}

// Removing an active tunnel first sends down. The file is still there when remove returns. Once
// down fails, the row and the file are removed anyway, the failure shows in the banner, and the
// state ends with an empty list.
TEST_F(Switching, RemovingAnActiveTunnelBringsItDownFirstEvenWhenThatFails)
{
    addConfig("a");
    addConfig("b");
    helper.setLive({"a"});
    helper.setHandler([](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::down)
            return failed("not running");
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    m.remove(*row("a"));
    EXPECT_TRUE(QFile::exists(configPath("a")));  // the down request comes first
    ASSERT_TRUE(waitUntil([&] { return row("a") == nullptr; }));
    EXPECT_FALSE(QFile::exists(configPath("a")));
    EXPECT_EQ(helper.received().back().request.command, Command::down);
    EXPECT_EQ(m.errorMessage(), QStringLiteral("„a“ ließ sich nicht ausschalten.\nnot running"));
    EXPECT_EQ(stateActive(), QStringList{});

    // An inactive tunnel needs no request, so its row and file are gone before remove returns.
    m.remove(*row("b"));  // inactive: at once
    EXPECT_EQ(row("b"), nullptr);
    EXPECT_FALSE(QFile::exists(configPath("b")));
}

// A successful teardown drops the foreign row. A failed one keeps the row and shows "Fehler beim
// Entfernen von" with the name. In neither case is the state file written.
TEST_F(Switching, TeardownRemovesTheForeignRowOnSuccessOnly)
{
    helper.setLive({"legacy", "stuck"});
    helper.setHandler([](const HelperRequest& r, std::size_t) -> std::optional<HelperResponse> {
        if (r.command == Command::teardown && r.interfaceName == "stuck")
            return HelperResponse{false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
        return std::nullopt;
    });
    TunnelManager& m = startSettled();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    ASSERT_EQ(ids().size(), 2);
    writeFile(stateFile(), "untouched");

    m.teardown(*row("legacy"));
    ASSERT_TRUE(waitUntil([&] { return row("legacy") == nullptr; }));
    EXPECT_EQ(helper.received().back().request, (HelperRequest{Command::teardown, std::nullopt, "legacy"}));

    m.teardown(*row("stuck"));
    ASSERT_TRUE(waitUntil([&] { return m.errorMessage().has_value(); }));
    EXPECT_EQ(m.errorMessage(), QStringLiteral("Fehler beim Entfernen von stuck"));
    EXPECT_NE(row("stuck"), nullptr);
    EXPECT_EQ(readFile(stateFile()), "untouched");
}

// A configuration file that is already gone does not stop the delete: the row disappears and the
// state is saved with an empty list.
TEST_F(Switching, DeleteIgnoresAMissingFileAndStillSaves)
{
    addConfig("a");
    TunnelManager& m = start();
    ::unlink(QFile::encodeName(configPath("a")).constData());
    m.deleteTunnel(*row("a"));
    EXPECT_TRUE(m.tunnels().isEmpty());
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
}

// Deleting moves the file into the user's XDG trash, keeping its content and mode 0600. It also
// writes a .trashinfo holding the original path.
TEST_F(Switching, DeleteMovesTheConfigurationToTheUsersTrash)
{
    const QByteArray key = "[Interface]\nPrivateKey = the only copy\n";
    addConfig("a", key);
    TunnelManager& m = start();
    m.deleteTunnel(*row("a"));
    EXPECT_EQ(row("a"), nullptr);
    EXPECT_FALSE(QFile::exists(configPath("a")));
    // The freedesktop trash of the user, from where the file manager can put it back.
    const QString trash = xdg.dataHome() + QStringLiteral("/Trash");
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/a.conf")), key);
    EXPECT_EQ(modeOf(trash + QStringLiteral("/files/a.conf")), 0600u);
    const QByteArray info = readFile(trash + QStringLiteral("/info/a.conf.trashinfo"));
    EXPECT_TRUE(info.contains(("Path=" + configPath("a")).toUtf8())) << info.constData();

    // A second tunnel of the same name later goes there too, beside the first.
    addConfig("a", "[Interface]\n");
    m.refresh();
    m.deleteTunnel(*row("a"));
    EXPECT_FALSE(QFile::exists(configPath("a")));
    // count() includes "." and "..", hence the minus 2. After the second delete two files lie
    // there, and the first a.conf keeps its content, so the second went in under another name.
    EXPECT_EQ(QDir(trash + QStringLiteral("/files")).count() - 2, 2u);
    EXPECT_EQ(readFile(trash + QStringLiteral("/files/a.conf")), key);
}

// A plain file sits where the trash folder would be, so trashing cannot work. The current folder
// is moved to an empty temporary folder to catch a fallback that puts the file there. The file
// must be deleted outright, the temporary folder must stay empty, and the state must still be
// saved.
TEST_F(Switching, DeleteWhereNoTrashTakesTheFileDeletesIt)
{
    addConfig("a");
    // Something that is not a folder where the trash would be.
    writeFile(xdg.dataHome() + QStringLiteral("/Trash"), "not a folder");
    // Qt's own fallback would move the file below the current folder.
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    TunnelManager& m = start();
    m.deleteTunnel(*row("a"));
    QDir::setCurrent(before);
    EXPECT_EQ(row("a"), nullptr);
    EXPECT_FALSE(QFile::exists(configPath("a")));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "the key went to the current folder";
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
}

}  // namespace
