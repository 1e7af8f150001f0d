/*
 * Drives ErrorReporter::report against a local SupportTestServer. Each test starts the shared
 * ReportUploader, configures the reporter with the server's URL, reports through
 * reportFromNamedPlace and reads back the JSON bodies the server got. The tests fix the body's
 * eight string fields, the report's header lines and demangled stack, and the once-per-day limit
 * for each place and error. They also cover the on/off setting, how an unreadable settings file
 * keeps reports off, reports from several threads at once, and that report returns quickly while
 * the server stalls. ScopedXdgHome gives each test its own settings folder.
 */
#include "ErrorReporterTesting.h"

#include "Defaults.h"
#include "DeviceIdentifier.h"
#include "Sha256.h"
#include "EventLoopWait.h"
#include "ErrorReporter/ReportUploader.h"
#include "TestEnv.h"
#include "AppFacts.h"
#include "ScopedOsRelease.h"
#include "support/SupportTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

// Exported (the suite links with ENABLE_EXPORTS): the report's stack names it.
__attribute__((noinline)) void reportFromNamedPlace(const ReportedError& error, int line)
{
    ErrorReporter::report(error, QStringLiteral("Zustand laden"), QStringLiteral("PellVesk/TunnelManager"), line,
                          QStringLiteral("readState()"));
    asm volatile("" ::: "memory");  // keeps this frame: no tail call
}

namespace {

class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The uploader is started before configuring; SendsNothingWhileOffOrBeforeStart calls
        // SetUp again to restart after unconfigure.
        ReportUploader::shared().start();
        ErrorReporterTesting::configure(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), server.url(),
                                                         KitConfiguration::productionPublicKey()));
    }
    // Unconfiguring puts the reporter back before start, so no test inherits another's
    // configuration.
    void TearDown() override { ErrorReporterTesting::unconfigure(); }

    std::vector<nlohmann::json> bodies()
    {
        std::vector<nlohmann::json> result;
        // Counts every request, whatever its target.
        for (const SupportTestServer::Request& request : server.requests())
            result.push_back(request.json());
        return result;
    }
    bool waitForRequests(size_t count)
    {
        // Returns false when the count is not reached, so each caller wraps it in ASSERT_TRUE or
        // EXPECT_TRUE.
        return waitUntil([&] { return server.requests().size() >= count; });
    }

    ScopedXdgHome home;
    SupportTestServer server;
};

QString text(const nlohmann::json& body, const char* key)
{
    // A missing key reads as "<missing>", which no expected value equals, so an absent field fails
    // the compare instead of looking empty.
    return QString::fromStdString(body.value(key, std::string("<missing>")));
}

}  // namespace

TEST_F(Reports, SendsOneFixedErrorAsTheServiceReadsIt)
{
    // This system description makes the report name "Testix 7 (Probe)" and makes osVersion
    // "7.0.0".
    const ScopedOsRelease system(ScopedOsRelease::testix());
    ReportedError error = ReportedError::posix(2, QStringLiteral("Keine Datei"));
    error.userInfo = {{QStringLiteral("path"), QStringLiteral("/home/anna/.config/x.json")},
                      {QStringLiteral("attempt"), QStringLiteral("2")}};
    reportFromNamedPlace(error, 454);
    ASSERT_TRUE(waitForRequests(1));
    const SupportTestServer::Request request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/errors");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    const nlohmann::json body = request.json();
    ASSERT_TRUE(body.is_object());
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    std::sort(keys.begin(), keys.end());
    // Sorting the keys checks that the body has exactly these eight, with no extras and none
    // missing.
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "appVersion", "device", "kind", "osVersion", "report", "signature",
                                              "title"}));
    EXPECT_EQ(text(body, "app"), QStringLiteral("PELL"));
    EXPECT_EQ(text(body, "appVersion"), appVersionText());
    EXPECT_EQ(text(body, "kind"), QStringLiteral("error"));
    EXPECT_EQ(text(body, "osVersion"), QStringLiteral("7.0.0"));
    // The signature is place:line|domain|code.
    EXPECT_EQ(text(body, "signature"), QStringLiteral("PellVesk/TunnelManager:454|NSPOSIXErrorDomain|2"));
    // The title is "action: description (place:line)".
    EXPECT_EQ(text(body, "title"), QStringLiteral("Zustand laden: Keine Datei (PellVesk/TunnelManager:454)"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(text(body, "device")).hasMatch());
    // device is the first 32 hex digits of the SHA-256 of the device identifier, never the
    // identifier itself.
    EXPECT_EQ(text(body, "device"), sha256Hex(deviceIdentifier()).left(32));
    EXPECT_NE(text(body, "device"), deviceIdentifier().left(32));

    // value() throws if the executable could not be described, which fails the test here.
    const MainImageInfo image = ErrorReporter::mainImageInfo().value();
    const QString head =
        QStringLiteral("PellVesk ") + appVersionText() + QStringLiteral(" – Testix 7 (Probe) – ") + hardwareModel()
        + QStringLiteral(
            "\n\n"
            "Zustand laden: Keine Datei\n"
            "Ort: PellVesk/TunnelManager:454 in readState()\n"
            "Fehler: ReportedError(domain: \"NSPOSIXErrorDomain\", code: 2, description: \"Keine Datei\", "
            "userInfo: [attempt: 2, path: ~/…/*.json])\n"
            "Domain/Code: NSPOSIXErrorDomain 2\n"
            "userInfo: [attempt: 2, path: ~/…/*.json]\n"
            "Programmdatei: VeskKit_tests UUID ")
        + image.uuid + QStringLiteral(" Basis ") + image.base + QLatin1Char(' ') + image.arch
        + QStringLiteral("\n\nAufrufkette:\n");
    const QString report = text(body, "report");
    ASSERT_TRUE(report.startsWith(head)) << report.toStdString();
    // The frames after the "Aufrufkette:" heading, one per line, with the reporter's own frames
    // left out.
    const QStringList frames = report.mid(head.size()).split(QLatin1Char('\n'));
    // The caller first (numbered as in the whole stack), its C++ name demangled.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^1 +VeskKit_tests +0x[0-9a-f]{16} "
                                                  "reportFromNamedPlace\\(ReportedError const&, int\\) \\+ \\d+$"))
                    .match(frames.first())
                    .hasMatch())
        << frames.first().toStdString();
    // More than three frames: the caller plus the frames below it.
    EXPECT_GT(frames.size(), 3);
}

TEST_F(Reports, LeavesOutTheUserInfoLineWhenThereIsNone)
{
    reportFromNamedPlace(ReportedError::app(QStringLiteral("PellVesk.AppState"), 3, QStringLiteral("kaputt")), 10);
    ASSERT_TRUE(waitForRequests(1));
    const QString report = text(bodies().front(), "report");
    EXPECT_FALSE(report.contains(QStringLiteral("userInfo")));
    // With no userInfo, the Domain/Code line is followed directly by Programmdatei.
    EXPECT_TRUE(report.contains(QStringLiteral("\nDomain/Code: PellVesk.AppState 3\nProgrammdatei: ")));
}

TEST_F(Reports, SendsEachPlaceAndErrorOncePerDay)
{
    const ReportedError error = ReportedError::posix(13);
    reportFromNamedPlace(error, 100);
    reportFromNamedPlace(error, 100);
    reportFromNamedPlace(error, 101);
    reportFromNamedPlace(ReportedError::posix(2), 100);
    ASSERT_TRUE(waitForRequests(3));
    // Waits past the third request so that a wrongly sent fourth would still show in the log.
    settle(300);
    std::vector<QString> signatures;
    for (const nlohmann::json& body : bodies())
        signatures.push_back(text(body, "signature"));
    std::sort(signatures.begin(), signatures.end());
    EXPECT_EQ(signatures, (std::vector<QString>{QStringLiteral("PellVesk/TunnelManager:100|NSPOSIXErrorDomain|13"),
                                                QStringLiteral("PellVesk/TunnelManager:100|NSPOSIXErrorDomain|2"),
                                                QStringLiteral("PellVesk/TunnelManager:101|NSPOSIXErrorDomain|13")}));

    // A failed upload counts as sent.
    server.answer({500});
    reportFromNamedPlace(error, 200);
    ASSERT_TRUE(waitForRequests(4));
    reportFromNamedPlace(error, 200);
    settle(300);
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(Reports, SendsNothingWhileOffOrBeforeStart)
{
    Defaults& defaults = Defaults::standard();
    ErrorReporter::setEnabled(false);
    reportFromNamedPlace(ReportedError::posix(2), 1);
    // While off, nothing is sent and not even the sent-record key is written.
    EXPECT_FALSE(defaults.contains(QStringLiteral("VeskKitErrorsSent")));

    // A stored text instead of a Bool; after unconfigure, nothing goes out anyway.
    defaults.setValue(QStringLiteral("VeskKitErrorReports"), QStringLiteral("not a Bool"));
    ErrorReporterTesting::unconfigure();
    reportFromNamedPlace(ReportedError::posix(2), 2);
    EXPECT_FALSE(defaults.contains(QStringLiteral("VeskKitErrorsSent")));
    settle(300);
    EXPECT_TRUE(server.requests().empty());

    // on again (a text is no Bool) and started
    SetUp();
    reportFromNamedPlace(ReportedError::posix(2), 3);
    EXPECT_TRUE(waitForRequests(1));
}

TEST_F(Reports, ARunWhoseSettingsCouldNotBeReadSendsNothingUntilTheUserSaysOn)
{
    // Cut off right after the user's "off": the rest of the file is lost.
    const QString folder = home.configHome() + QStringLiteral("/PellVesk");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/defaults.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Cut-off JSON that cannot be parsed.
    file.write("{\"VeskKitErrorReports\": false, \"VeskKitErrorsS");
    file.close();

    EXPECT_FALSE(ErrorReporter::isEnabled());
    reportFromNamedPlace(ReportedError::posix(2), 1);
    settle(300);
    EXPECT_TRUE(server.requests().empty());
    // The unreadable file is moved aside under exactly one defaults.json.unreadable-* name.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("defaults.json.unreadable-*")}).size(), 1);

    // An explicit on from the user overrides the held-back off.
    ErrorReporter::setEnabled(true);
    reportFromNamedPlace(ReportedError::posix(2), 2);
    EXPECT_TRUE(waitForRequests(1));
}

TEST_F(Reports, TheUsersOffOutlivesABrokenSettingsFileUntilTheUserSaysOn)
{
    // Each start of the program reads the settings file the start before it
    // left: a home of its own with that file, so the store is read anew.
    struct Start {
        // Each Start owns its own ScopedXdgHome, held by unique_ptr so it outlives the lambda that
        // made it.
        ScopedXdgHome home;
        QString file() const { return home.configHome() + QStringLiteral("/PellVesk/defaults.json"); }
    };
    auto startWith = [](const QByteArray& settings) {
        auto start = std::make_unique<Start>();
        EXPECT_TRUE(QDir().mkpath(start->home.configHome() + QStringLiteral("/PellVesk")));
        QFile file(start->file());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        ErrorReporter::holdReportsOffOverLostSettings();  // as start() does
        return start;
    };
    auto leftBehind = [](const Start& start) {
        QFile file(start.file());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    auto storedSetting = [](const QByteArray& settings) {
        // With exceptions off, bad JSON parses to a discarded value that is_object rejects, so a
        // cut file reads as "<absent>".
        const nlohmann::json json = nlohmann::json::parse(settings.toStdString(), nullptr, false);
        return json.is_object() && json.contains("VeskKitErrorReports") ? json["VeskKitErrorReports"].dump()
                                                                        : std::string("<absent>");
    };

    // First start: the user's "off", then the file cut short.
    std::unique_ptr<Start> first = startWith("{\"VeskKitErrorReports\": false, \"VeskKitErrorsS");
    reportFromNamedPlace(ReportedError::posix(2), 11);
    const QByteArray afterFirst = leftBehind(*first);
    // The first start wrote the lost file back with an explicit false, so the user's off survives.
    EXPECT_EQ(storedSetting(afterFirst), "false") << afterFirst.toStdString();

    // Second start, from what the first one wrote: still nothing goes out.
    std::unique_ptr<Start> second = startWith(afterFirst);
    EXPECT_FALSE(ErrorReporter::isEnabled());
    reportFromNamedPlace(ReportedError::posix(2), 12);
    settle(300);
    EXPECT_TRUE(server.requests().empty());

    // The user switches reports on; the third start sends.
    ErrorReporter::setEnabled(true);
    const QByteArray afterSecond = leftBehind(*second);
    // setEnabled(true) stores true in the second start's file, which the third start then reads.
    EXPECT_EQ(storedSetting(afterSecond), "true");
    std::unique_ptr<Start> third = startWith(afterSecond);
    EXPECT_TRUE(ErrorReporter::isEnabled());
    reportFromNamedPlace(ReportedError::posix(2), 13);
    EXPECT_TRUE(waitForRequests(1));
    EXPECT_EQ(storedSetting(leftBehind(*third)), "true");
}

TEST_F(Reports, ASettingsFileThatReadsIsNotTouchedAtStart)
{
    // Only a lost file stands for "off": a readable one without the key, or
    // with the user's "on", stays as it is and reports go out.
    for (const QByteArray& settings :
         {QByteArray("{\"setup.done\": true}"), QByteArray("{\"VeskKitErrorReports\": true}")}) {
        ScopedXdgHome start;
        const QString folder = start.configHome() + QStringLiteral("/PellVesk");
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/defaults.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
        file.close();
        ErrorReporter::holdReportsOffOverLostSettings();
        // A readable file, with the key or without it, leaves reports on.
        EXPECT_TRUE(ErrorReporter::isEnabled()) << settings.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file's bytes must be unchanged.
        EXPECT_EQ(file.readAll(), settings);
    }
}

TEST_F(Reports, TheGuiThreadAndThreeWorkersReportAtOnce)
{
    std::vector<std::thread> workers;
    for (int i = 1; i <= 3; ++i)
        workers.emplace_back([i] { reportFromNamedPlace(ReportedError::posix(5), 300 + i); });
    reportFromNamedPlace(ReportedError::posix(5), 300);
    for (std::thread& worker : workers)
        worker.join();
    ASSERT_TRUE(waitForRequests(4));
    settle(200);
    const std::vector<nlohmann::json> sent = bodies();
    ASSERT_EQ(sent.size(), 4u);
    std::vector<QString> lines;
    for (const nlohmann::json& body : sent) {
        // Eight keys, each a non-empty string, even when sent from several threads at once.
        EXPECT_EQ(body.size(), 8u);
        for (const auto& [key, value] : body.items())
            EXPECT_TRUE(value.is_string() && !value.get<std::string>().empty()) << key;
        // Takes the line from the signature: "PellVesk/TunnelManager:301|NSPOSIXErrorDomain|5"
        // gives "301".
        lines.push_back(text(body, "signature").section(QLatin1Char(':'), 1).section(QLatin1Char('|'), 0, 0));
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("300"), QStringLiteral("301"), QStringLiteral("302"),
                                           QStringLiteral("303")}));
}

TEST_F(Reports, ReturnsAtOnceWhileTheServiceStalls)
{
    SupportTestServer::Answer stalled;
    stalled.stall = std::chrono::seconds(20);
    // Every answer stalls for 20 seconds.
    server.answer(stalled);
    reportFromNamedPlace(ReportedError::posix(1), 500);  // the first one, still in flight below
    ASSERT_TRUE(waitForRequests(1));

    bool served = false;
    // This flag is set only if the GUI thread's event loop keeps running.
    QTimer::singleShot(20, [&] { served = true; });
    QElapsedTimer clock;
    clock.start();
    reportFromNamedPlace(ReportedError::posix(1), 501);
    // The second report must return within 250 ms even though the first is still waiting for its
    // answer.
    EXPECT_LT(clock.elapsed(), 250);
    // The GUI thread goes on serving events while both wait for their answers.
    EXPECT_TRUE(waitUntil([&] { return served && server.requests().size() == 2; }));
}
