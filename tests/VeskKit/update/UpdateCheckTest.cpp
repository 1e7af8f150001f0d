/*
 * Tests the update manager's check path against the fixture's local test server. Each test builds
 * a manager, serves a manifest, awaits check() and then reads state(), available(), lastCheck(),
 * the stored Defaults keys and whether the update window shows. In these tests check(true) is the
 * check the user asked for and check(false) the automatic one. Only the automatic check records
 * the announced release and opens the window. Schedule tests replace the delay with a DelayGate,
 * which records each requested pause and holds it until the test releases it.
 */
#include "Defaults.h"
#include "EventLoopWait.h"
#include "update/UpdateManager.h"
#include "update/UpdateWindow.h"
#include "UpdateTestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Defaults key that holds the label "version (build)" of the last release announced, compared
// below with strings such as "1.3 (12)".
const QString notifiedKey = QStringLiteral("VeskKit.updates.notified");
// Defaults key for the automatic-check switch; a missing value or one that is not a Boolean reads
// as on.
const QString automaticKey = QStringLiteral("VeskKit.updates.automatic");

class UpdateCheck : public UpdateFixture {
protected:
    // Closing after every test keeps UpdateWindow::current() from carrying a shown window into the
    // next test's windowShown() checks.
    void TearDown() override { closeUpdateWindow(); }
    // True only when a window exists and is visible; a window that still exists but was closed
    // counts as not shown.
    static bool windowShown() { return UpdateWindow::current() && UpdateWindow::current()->isVisible(); }
};

}  // namespace

TEST_F(UpdateCheck, AnnouncesEachReleaseOnceAndOpensTheWindow)
{
    const auto updates = manager();
    serve(release);
    await(updates->check(false));
    EXPECT_EQ(updates->state(), UpdateState::available());
    EXPECT_EQ(updates->available(), release);
    EXPECT_EQ(Defaults::standard().stringValue(notifiedKey), QStringLiteral("1.3 (12)"));
    ASSERT_TRUE(windowShown());
    EXPECT_EQ(UpdateWindow::current()->manager(), updates.get());

    // The window is closed first, so the next windowShown() shows only whether this second check
    // opened it again.
    closeUpdateWindow();
    await(updates->check(false));
    EXPECT_EQ(updates->available(), release);
    EXPECT_FALSE(windowShown()) << "the same release is announced only once";

    // Another build of the same version is another release.
    UpdateManifest rebuilt = release;
    // Only the build changes, so the notified label moves from "1.3 (12)" to "1.3 (13)" and the
    // window opens again.
    rebuilt.build = QStringLiteral("13");
    serve(rebuilt);
    await(updates->check(false));
    EXPECT_EQ(Defaults::standard().stringValue(notifiedKey), QStringLiteral("1.3 (13)"));
    EXPECT_TRUE(windowShown());
}

TEST_F(UpdateCheck, UserInitiatedCheckLeavesTheAnnouncementToTheNextAutomaticOne)
{
    const auto updates = manager();
    serve(release);
    await(updates->check(true));
    EXPECT_EQ(updates->state(), UpdateState::available());
    // The user-asked check finds the release but neither records it as announced nor opens the
    // window; the automatic check that follows does both.
    EXPECT_FALSE(Defaults::standard().contains(notifiedKey));
    EXPECT_FALSE(windowShown());
    await(updates->check(false));
    EXPECT_EQ(Defaults::standard().stringValue(notifiedKey), QStringLiteral("1.3 (12)"));
    EXPECT_TRUE(windowShown());
}

TEST_F(UpdateCheck, NothingNewerIsUpToDate)
{
    const auto updates = manager();
    QSignalSpy lastCheckChanged(updates.get(), &UpdateManager::lastCheckChanged);
    // Versions 1.2 and 1.1 with build 10 are not newer than the running 1.2 (10), and a 404 reads
    // as no release, so all three passes end up to date.
    for (const auto& [status, version] : {std::pair{200, "1.2"}, std::pair{200, "1.1"}, std::pair{404, ""}}) {
        UpdateManifest older = release;
        older.version = QString::fromLatin1(version);
        older.build = QStringLiteral("10");
        serve(older);
        // serve() has already set an answer, and the 404 replaces it for this pass only.
        if (status == 404)
            server.setAnswer({404, "", {}});
        await(updates->check(false));
        EXPECT_EQ(updates->state(), UpdateState::upToDate()) << version;
        EXPECT_EQ(updates->available(), std::nullopt) << version;
    }
    // Each of the three passes, the 404 one included, counts as a finished check and emits
    // lastCheckChanged once.
    EXPECT_EQ(lastCheckChanged.count(), 3);
    EXPECT_TRUE(updates->lastCheck().isValid());
    EXPECT_FALSE(windowShown());
}

TEST_F(UpdateCheck, FailuresByWhoAsked)
{
    ScopedKitLanguage language("en");
    const auto updates = manager();
    serve(release);
    await(updates->check(true));
    const QDateTime firstCheck = updates->lastCheck();
    ASSERT_TRUE(firstCheck.isValid());

    // A failed automatic check falls back to idle with no failure text, keeps the release found
    // before and leaves lastCheck at the first successful check.
    server.setAnswer({500, "", {}});
    await(updates->check(false));
    // The badge strip stays: the release found before is still known.
    EXPECT_EQ(updates->state(), UpdateState::idle());
    EXPECT_EQ(updates->available(), release);
    EXPECT_EQ(updates->lastCheck(), firstCheck);

    // The same failure on a user-asked check shows as failed, with the server's host and HTTP
    // status in the text.
    await(updates->check(true));
    EXPECT_EQ(
        updates->state(),
        UpdateState::failed(QStringLiteral("Could not check: 127.0.0.1 returned an unexpected answer (HTTP 500).")));
    EXPECT_EQ(updates->available(), release);
    EXPECT_EQ(updates->lastCheck(), firstCheck);
    EXPECT_FALSE(windowShown());

    ScopedKitLanguage german("de");
    // An empty JSON object is read but does not decode; after the switch its message comes in
    // German.
    server.setAnswer({200, "{}", {}});
    await(updates->check(true));
    EXPECT_EQ(updates->state(), UpdateState::failed(QStringLiteral(
                                    "Prüfen nicht möglich: Die Daten konnten nicht gelesen werden, da sie nicht das "
                                    "korrekte Format haben.")));
}

TEST_F(UpdateCheck, ACheckDuringACheckReturnsAtOnce)
{
    const auto updates = manager();
    serve(release);
    QSignalSpy states(updates.get(), &UpdateManager::stateChanged);
    // The first check is left running, so the second call starts while state() is still checking.
    auto first = updates->check(true);
    ASSERT_EQ(updates->state(), UpdateState::checking());
    auto second = updates->check(true);
    // The second call returns a task that is already finished and sends no query, which is why the
    // server counts one query.
    EXPECT_TRUE(second.isReady());
    await(std::move(first));
    EXPECT_EQ(server.queryCount(), 1);
    EXPECT_EQ(states.count(), 2);  // checking, available
}

TEST_F(UpdateCheck, ScheduleWaits8SecondsThen12HoursAfterEachCheck)
{
    // The gate holds each pause until release(), so the test decides when each scheduled check
    // runs.
    DelayGate gate;
    UpdateManagerTestAccess::Options options;
    options.delay = gate.delay();
    server.setAnswer({404, "", {}});
    const auto updates = manager(std::move(options));
    // Building the manager requests only the first 8 s pause, and nothing is sent before that
    // pause is released.
    EXPECT_EQ(gate.requested(), QList<std::chrono::milliseconds>{8s});
    EXPECT_EQ(server.queryCount(), 0);

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.requested().size() == 2; }));
    EXPECT_EQ(server.queryCount(), 1);
    EXPECT_EQ(updates->state(), UpdateState::upToDate());
    // 43200 s is 12 hours, requested again after each check.
    EXPECT_EQ(gate.requested().last(), 43200s);

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.requested().size() == 3; }));
    EXPECT_EQ(server.queryCount(), 2);
    EXPECT_EQ(gate.requested().last(), 43200s);
}

TEST_F(UpdateCheck, AutomaticChecksOffSendNothingUntilTheNextPassAfterSwitchingOn)
{
    // Stored before the manager is built, so the manager starts with automatic checks off.
    Defaults::standard().setValue(automaticKey, false);
    DelayGate gate;
    UpdateManagerTestAccess::Options options;
    options.delay = gate.delay();
    server.setAnswer({404, "", {}});
    const auto updates = manager(std::move(options));
    EXPECT_FALSE(updates->automaticChecks());

    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.requested().size() == 2; }));
    // settle() lets pending events run, so a query sent late would still be counted here.
    settle();
    EXPECT_EQ(server.queryCount(), 0);

    // Switching on sends nothing at once; the check comes from the pass already waiting on the
    // gate.
    updates->setAutomaticChecks(true);
    settle();
    EXPECT_EQ(server.queryCount(), 0) << "switching on waits for the next pass";
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.requested().size() == 3; }));
    EXPECT_EQ(server.queryCount(), 1);
}

TEST_F(UpdateCheck, AutomaticSettingInTheDefaults)
{
    // Reads through a new Defaults on the same file, so only what was written to the file shows.
    const auto stored = [] { return Defaults(Defaults::standard().filePath()).value(automaticKey); };
    {
        const auto updates = manager();
        EXPECT_TRUE(updates->automaticChecks());
        EXPECT_FALSE(stored().isValid()) << "reading the first value writes nothing";
    }
    // A string, not a Boolean, to see how a value that cannot be read as one is treated.
    Defaults::standard().setValue(automaticKey, QStringLiteral("no"));
    const auto updates = manager();
    EXPECT_TRUE(updates->automaticChecks()) << "a value that is not a Boolean reads as on";
    QSignalSpy changed(updates.get(), &UpdateManager::automaticChecksChanged);
    updates->setAutomaticChecks(true);
    // Writing true over a value that already read as on still stores it but emits no signal; only
    // the switch to false emits.
    EXPECT_EQ(stored(), QVariant(true)) << "an unchanged value is written too";
    EXPECT_EQ(changed.count(), 0);
    updates->setAutomaticChecks(false);
    EXPECT_EQ(stored(), QVariant(false));
    EXPECT_EQ(changed.count(), 1);
    // A new manager picks up the stored false.
    EXPECT_FALSE(manager()->automaticChecks());
}

TEST_F(UpdateCheck, VersionAndBuildFromTheBundleGiven)
{
    const QString bare = temp.path() + QStringLiteral("/bare");
    // An install folder whose info file gives the version as a number and has no build.
    ASSERT_TRUE(makeInstallFolder(bare, QString(), QString()));
    QFile info(Bundle::infoFilePath(bare));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(R"({"CFBundleShortVersionString": 3, "CFBundleIdentifier": "com.pellvesk.app"})");
    info.close();
    // Built on that bundle directly, unlike manager(), which uses the fixture's default install.
    const auto updates =
        UpdateManagerTestAccess::make(testConfiguration(server.base(), key.publicKeyText()), Bundle(bare), {});
    // A version that is not a string reads as "0" and the missing build as empty, so the label has
    // no bracketed build.
    EXPECT_EQ(updates->currentVersion(), QStringLiteral("0"));
    EXPECT_EQ(updates->currentBuild(), QString());
    EXPECT_EQ(updates->currentLabel(), QStringLiteral("0"));
    // For comparison, the fixture's install labels itself with version 1.2 and build 10.
    EXPECT_EQ(manager()->currentLabel(), QStringLiteral("1.2 (10)"));
}
