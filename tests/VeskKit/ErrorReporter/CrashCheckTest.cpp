/*
 * Drives ErrorReporter::checkForCrashes against a local SupportTestServer, with a fixed clock and
 * a prompt that is answered automatically. Each test places crash report files in the crash report
 * folder with chosen modification times, may write a pending exception file, runs a check, and
 * then inspects the upload bodies, the stored check date and the prompt count. The stored date
 * decides which reports count as new: only files modified strictly after it are new, and a first
 * launch with no stored date only stores its time. After a run the date moves to the newest report
 * passed, or to a millisecond before now when none was new. SetUp configures the reporter and its
 * hooks, and TearDown clears every hook so that no state carries over to the next test.
 */
#include "ErrorReporterTesting.h"

#include "BoundedFile.h"
#include "Defaults.h"
#include "EventLoopWait.h"
#include "HostileFiles.h"
#include "JsonDepth.h"
#include "TestEnv.h"
#include "AppFacts.h"
#include "support/SupportTestServer.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// This is the key under which the check date lives in the standard defaults.
const QString checkKey = QStringLiteral("VeskKitCrashCheck");
const QDateTime launch = QDateTime(QDate(2025, 3, 10), QTime(9, 0), Qt::UTC);
const QDateTime lastCheck = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
// The date a check at launch stores: a millisecond before, so that a report
// written in that millisecond counts as new at the next start.
const QDateTime checkedAtLaunch = launch.addMSecs(-1);

// A report of our crash writer's shape, whose own frame is at `offset`.
QByteArray crashReport(int offset, const QString& processName)
{
    // The report has two JSON lines: a header with the version and OS fields, then a body with the
    // exception, the faulting thread's frames and the image list. The frame's imageOffset shows up
    // in the signature, so offset 3 gives "SEGV_MAPERR|+3".
    return QStringLiteral(
               "{\"app_version\":\"1.2\",\"build_version\":\"5\",\"os_version\":\"12.0.0\","
               "\"os_name\":\"Debian GNU/Linux 12 (bookworm)\"}\n"
               "{\"exception\":{\"type\":\"SEGV_MAPERR\",\"signal\":\"SIGSEGV\"},\"faultingThread\":0,"
               "\"threads\":[{\"queue\":\"main\",\"frames\":[{\"imageIndex\":0,\"imageOffset\":%1}]}],"
               "\"usedImages\":[{\"name\":\"%2\"}],\"procName\":\"%2\"}\n")
        .arg(offset)
        .arg(processName)
        .toUtf8();
}

class CrashCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reporter uploads to the local test server's URL.
        ErrorReporterTesting::configure(KitConfiguration(VeskApp::pell, QStringLiteral("PELL"), server.url(),
                                                         KitConfiguration::productionPublicKey()));
        // The clock returns m_now, so a test moves time by assigning to it.
        ErrorReporter::setClockForTesting([this] { return m_now; });
        // Every prompt is counted and answered at once with 0, so no dialog waits for input.
        ErrorReporter::setPromptAnswerForTesting([this](QMessageBox&) {
            ++prompts;
            return 0;
        });
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    void TearDown() override
    {
        ErrorReporter::setPromptAnswerForTesting({});
        ErrorReporter::setClockForTesting({});
        ErrorReporterTesting::unconfigure();
    }

    static QString folder() { return ErrorReporter::crashReportFolder(); }
    // Only the last digit of n goes into the name.
    static QString name(int n) { return processName() + QStringLiteral("-2025-03-0%1-120000.ips").arg(n % 10); }

    void add(const QString& fileName, const QDateTime& modified, const QByteArray& content)
    {
        const QString path = folder() + QLatin1Char('/') + fileName;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Both the access time and the modification time are set to the whole second of modified,
        // with zero nanoseconds.
        const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    void addReport(int offset, const QDateTime& modified)
    {
        // The offset is part of the file name, so each report is a distinct file.
        add(processName() + QStringLiteral("-r%1.ips").arg(offset), modified, crashReport(offset, processName()));
    }
    void writeException(const QByteArray& text)
    {
        const QString path = ErrorReporter::exceptionFileURL().value();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    bool exceptionFileExists() { return QFile::exists(ErrorReporter::exceptionFileURL().value()); }

    // waitFor runs the coroutine to completion and returns the number of reports sent.
    int check() { return QCoro::waitFor(ErrorReporter::checkForCrashes()); }
    std::optional<QDateTime> checkDate() { return Defaults::standard().dateValue(checkKey); }
    void storeCheckDate(const QDateTime& date) { Defaults::standard().setValue(checkKey, date); }

    std::vector<nlohmann::json> bodies()
    {
        std::vector<nlohmann::json> result;
        for (const SupportTestServer::Request& request : server.requests()) {
            // Every request must go to the errors endpoint.
            EXPECT_EQ(request.target, "/api/errors");
            result.push_back(request.json());
        }
        return result;
    }
    std::vector<std::string> signatures()
    {
        std::vector<std::string> result;
        for (const nlohmann::json& body : bodies())
            result.push_back(body.value("signature", ""));
        return result;
    }

    ScopedXdgHome home;
    SupportTestServer server;
    QDateTime m_now = launch;
    int prompts = 0;
};

}  // namespace

TEST_F(CrashCheck, TheFirstLaunchOnlyStoresItsTime)
{
    addReport(1, lastCheck.addSecs(5));
    writeException("std::logic_error: x\n0 a");
    // With no stored date, the report and the exception present are neither sent nor removed; only
    // the launch time is stored.
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(checkDate(), checkedAtLaunch);
    EXPECT_TRUE(exceptionFileExists());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(prompts, 0);
}

TEST_F(CrashCheck, SendsTheFiveNewestOfSevenOldestFirst)
{
    storeCheckDate(lastCheck);
    // The reports are created in shuffled order but timed n seconds after the check date, so their
    // order comes from file times, not from creation order.
    for (int n : {4, 1, 7, 3, 6, 2, 5})
        addReport(n, lastCheck.addSecs(n));
    // Only the five newest (3 to 7) go, oldest first, after one prompt; reports 1 and 2 are left
    // out.
    EXPECT_EQ(check(), 5);
    EXPECT_EQ(signatures(), (std::vector<std::string>{"SEGV_MAPERR|+3", "SEGV_MAPERR|+4", "SEGV_MAPERR|+5",
                                                      "SEGV_MAPERR|+6", "SEGV_MAPERR|+7"}));
    // The date moves to the newest report sent.
    EXPECT_EQ(checkDate(), lastCheck.addSecs(7));
    EXPECT_EQ(prompts, 1);

    const nlohmann::json body = bodies().back();
    // The body has exactly eight fields.
    EXPECT_EQ(body.size(), 8u);
    EXPECT_EQ(body.value("app", ""), "PELL");
    EXPECT_EQ(body.value("kind", ""), "crash");
    EXPECT_EQ(body.value("appVersion", ""), "1.2 (5)");
    EXPECT_EQ(body.value("osVersion", ""), "12.0.0");
    EXPECT_EQ(body.value("title", ""), "SEGV_MAPERR (SIGSEGV) in +7");
    // The device field is 32 characters long.
    EXPECT_EQ(body.value("device", "").size(), 32u);
    const QString report = QString::fromStdString(body.value("report", ""));
    // The report ends with a headed copy of the original file after a blank line.
    const QString original = QStringLiteral("\n\n--- Originalbericht des Absturzschreibers von PellVesk (")
                             + processName() + QStringLiteral("-r7.ips) ---\n")
                             + QString::fromUtf8(crashReport(7, processName()));
    EXPECT_TRUE(report.startsWith(
        QStringLiteral("PellVesk 1.2 (5) – Debian GNU/Linux 12 (bookworm)\n\nAusnahme: SEGV_MAPERR (SIGSEGV)\n")))
        << report.toStdString();
    // The original is scrubbed too (its "1.2" reads as a quoted file name).
    EXPECT_TRUE(report.endsWith(ErrorReporter::redact(original))) << report.toStdString();

    // The two older ones are behind the check date now: never sent.
    m_now = launch.addDays(1);
    // A day later reports 1 and 2 still exist but lie behind the stored date; with nothing new,
    // the date becomes a millisecond before the new time.
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(server.requests().size(), 5u);
    EXPECT_EQ(checkDate(), m_now.addMSecs(-1));
}

TEST_F(CrashCheck, AReportOfTheCheckDateIsNotNewOneASecondLaterIs)
{
    storeCheckDate(lastCheck);
    addReport(1, lastCheck);
    addReport(2, lastCheck.addSecs(1));
    // Newness is strictly after the date: the report stamped exactly at the check date stays old.
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(signatures(), std::vector<std::string>{"SEGV_MAPERR|+2"});
}

TEST_F(CrashCheck, AFailedUploadStopsTheCheckUntilTheNextLaunch)
{
    storeCheckDate(lastCheck);
    for (int n = 1; n <= 3; ++n)
        addReport(n, lastCheck.addSecs(n));
    int answered = 0;
    server.setHandler([&answered](const SupportTestServer::Request&) {
        SupportTestServer::Answer answer;
        // The second upload gets status 500; every other upload gets 200.
        answer.status = ++answered == 2 ? 500 : 200;
        return answer;
    });
    // Report 1 is sent and report 2 fails, so report 3 is never tried and the date stays at report
    // 1's time.
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(signatures(), (std::vector<std::string>{"SEGV_MAPERR|+1", "SEGV_MAPERR|+2"}));
    EXPECT_EQ(checkDate(), lastCheck.addSecs(1));
    EXPECT_EQ(prompts, 1);  // one report went

    m_now = launch.addDays(1);
    // The next launch retries 2 and then 3; the request log keeps both attempts at 2, so its
    // signature appears twice.
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(signatures(),
              (std::vector<std::string>{"SEGV_MAPERR|+1", "SEGV_MAPERR|+2", "SEGV_MAPERR|+2", "SEGV_MAPERR|+3"}));
    EXPECT_EQ(checkDate(), lastCheck.addSecs(3));

    // The first upload failing sends nothing, moves nothing and asks nothing.
    addReport(4, lastCheck.addSecs(4));
    server.answer({503});
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(checkDate(), lastCheck.addSecs(3));
    // The count is still 2 from the run before, so this run asked nothing.
    EXPECT_EQ(prompts, 2);
}

TEST_F(CrashCheck, ThePendingExceptionGoesWithTheNewestReport)
{
    storeCheckDate(lastCheck);
    addReport(1, lastCheck.addSecs(1));
    addReport(2, lastCheck.addSecs(2));
    writeException("std::runtime_error: kaputt\n0   x   0x1 _Z4stepv + 4");
    EXPECT_EQ(check(), 2);
    // The exception file is removed once it has gone out.
    EXPECT_FALSE(exceptionFileExists());
    const std::vector<nlohmann::json> sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(sent[0].value("report", "")).startsWith(QStringLiteral("PellVesk 1.2 (5)")));
    // The exception travels with the second, newer report and is placed ahead of that report's
    // usual heading.
    EXPECT_TRUE(
        QString::fromStdString(sent[1].value("report", ""))
            .startsWith(QStringLiteral("Objective-C-Ausnahme:\nstd::runtime_error: kaputt\n0   x   0x1 _Z4stepv + 4"
                                       "\n\nPellVesk 1.2 (5) – Debian GNU/Linux 12 (bookworm)\n\nAusnahme: ")))
        << sent[1].value("report", "");
}

TEST_F(CrashCheck, APendingExceptionWithoutANewReportIsDropped)
{
    storeCheckDate(lastCheck);
    addReport(1, lastCheck.addSecs(-60));
    writeException("std::runtime_error: kaputt");
    // The only report lies 60 seconds before the date, so nothing is new and the pending exception
    // is deleted unsent.
    EXPECT_EQ(check(), 0);
    EXPECT_FALSE(exceptionFileExists());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(checkDate(), checkedAtLaunch);
    EXPECT_EQ(prompts, 0);
}

TEST_F(CrashCheck, TakesOnlyThisProgramsIpsFiles)
{
    storeCheckDate(lastCheck);
    const QDateTime later = lastCheck.addSecs(10);
    const QByteArray report = crashReport(1, processName());
    // Six decoys, none of which counts: an uppercase extension, another extension, no dash after
    // the process name, another program's prefix, a hidden dot-file, and a folder with a report's
    // name.
    add(processName() + QStringLiteral("-a.IPS"), later, report);
    add(processName() + QStringLiteral("-b.crash"), later, report);
    add(processName() + QStringLiteral("c.ips"), later, report);
    add(QStringLiteral("other-d.ips"), later, report);
    add(QStringLiteral(".") + processName() + QStringLiteral("-e.ips"), later, report);
    ASSERT_TRUE(QDir().mkpath(folder() + QLatin1Char('/') + processName() + QStringLiteral("-f.ips")));
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(server.requests().empty());
    // With nothing taken, the date still moves to a millisecond before launch.
    EXPECT_EQ(checkDate(), checkedAtLaunch);
}

TEST_F(CrashCheck, PassesOverReportsThatCannotBeReadForGood)
{
    storeCheckDate(lastCheck);
    addReport(1, lastCheck.addSecs(1));
    // The two unreadable reports are skipped, but the date still moves past them to report 3's
    // time, so they are not read again.
    add(name(2), lastCheck.addSecs(2), QByteArray("{}\n{\"a\":\xff}"));         // not UTF-8
    add(name(3), lastCheck.addSecs(3), QByteArray("{\"app_version\":\"1\"}"));  // no second part
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(signatures(), std::vector<std::string>{"SEGV_MAPERR|+1"});
    EXPECT_EQ(checkDate(), lastCheck.addSecs(3));
}

// Only regular files of this user, reached without a link, are reports of
// ours; none of the others holds the check up or is read past its cap.
TEST_F(CrashCheck, APipeALinkAnOversizeOrSomeoneElsesReportIsPassedOver)
{
    storeCheckDate(lastCheck);
    // A pipe named like a report; opening it for reading could wait for a writer, which the
    // watchdog detects.
    const QString pipe = folder() + QLatin1Char('/') + name(2);
    ASSERT_TRUE(hostile::makePipe(pipe));
    const QString real = folder() + QStringLiteral("/elsewhere.json");
    add(QStringLiteral("elsewhere.json"), lastCheck.addSecs(3), crashReport(3, processName()));
    // A symbolic link to a real report, reached through the link, does not count.
    ASSERT_TRUE(QFile::link(real, folder() + QLatin1Char('/') + name(3)));
    ASSERT_TRUE(hostile::linkToDevZero(folder() + QLatin1Char('/') + name(4)));
    add(name(5), lastCheck.addSecs(5), crashReport(5, processName()));
    // makeSizedFile rewrites the file, so its modification time is set again afterwards.
    ASSERT_TRUE(hostile::makeSizedFile(folder() + QLatin1Char('/') + name(5), BoundedFile::crashReportLimit + 1));
    const timespec times[2] = {{lastCheck.addSecs(5).toSecsSinceEpoch(), 0},
                               {lastCheck.addSecs(5).toSecsSinceEpoch(), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(folder() + QLatin1Char('/') + name(5)).constData(), times, 0), 0);
    // Only when running as root can the file be handed to another owner.
    if (::geteuid() == 0) {
        add(name(6), lastCheck.addSecs(6), crashReport(6, processName()));
        ASSERT_EQ(::chown(QFile::encodeName(folder() + QLatin1Char('/') + name(6)).constData(), 65534, 65534), 0);
    }
    addReport(1, lastCheck.addSecs(1));

    // If the check blocks on the pipe for 3 seconds, the watchdog fires.
    const hostile::PipeWatchdog watchdog(pipe, std::chrono::seconds(3));
    EXPECT_EQ(check(), 1);
    EXPECT_FALSE(watchdog.fired()) << "the check waited for a writer";
    EXPECT_EQ(signatures(), std::vector<std::string>{"SEGV_MAPERR|+1"});
}

TEST_F(CrashCheck, AReportNestedPastTheCapIsPassedOver)
{
    storeCheckDate(lastCheck);
    const QByteArray report = crashReport(1, processName());
    const qsizetype close = report.lastIndexOf('}');
    // The extra key is inserted before the body's closing brace; depth − 1 nested arrays inside
    // the body object give the stated depth.
    const auto nestedBy = [&](int depth) {
        // The body's object is the first level.
        return report.left(close) + ",\"x\":" + hostile::nestedArrays(depth - 1) + report.mid(close);
    };
    add(name(1), lastCheck.addSecs(1), nestedBy(JsonDepth::maxDepth));
    add(name(2), lastCheck.addSecs(2), nestedBy(JsonDepth::maxDepth + 1));
    // A report at exactly maxDepth is sent, while one level deeper is skipped, yet the date still
    // passes it.
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(checkDate(), lastCheck.addSecs(2));
}

TEST_F(CrashCheck, WhileReportsAreOffNothingGoesAndTheDateMovesOn)
{
    storeCheckDate(lastCheck);
    addReport(1, lastCheck.addSecs(1));
    writeException("std::runtime_error: kaputt");
    // While reports are disabled, nothing is sent, the exception is deleted and the date moves to
    // a millisecond before launch.
    ErrorReporter::setEnabled(false);
    EXPECT_EQ(check(), 0);
    EXPECT_FALSE(exceptionFileExists());
    EXPECT_EQ(checkDate(), checkedAtLaunch);
    ErrorReporter::setEnabled(true);
    m_now = launch.addSecs(60);
    // After reports are enabled again, report 1 lies behind the moved date and is never sent.
    EXPECT_EQ(check(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CrashCheck, SendsAtMost250000CharactersOfTheOriginal)
{
    storeCheckDate(lastCheck);
    // A long value inside the body: the report parses, its original is cut.
    const QByteArray padded = crashReport(1, processName())
                                  .replace("\"procName\"", "\"pad\":\"" + QByteArray(300'000, 'p') + "\",\"procName\"");
    add(name(1), lastCheck.addSecs(1), padded);
    EXPECT_EQ(check(), 1);
    const QString report = QString::fromStdString(bodies().front().value("report", ""));
    const QString marker = QStringLiteral("--- Originalbericht des Absturzschreibers von PellVesk (") + name(1)
                           + QStringLiteral(") ---\n");
    ASSERT_TRUE(report.contains(marker));
    // section takes everything after the marker, which must equal the scrubbed first 250 000
    // bytes.
    EXPECT_EQ(report.section(marker, 1), ErrorReporter::redact(QString::fromUtf8(padded.left(250'000))));
}

TEST_F(CrashCheck, KeepsTheTwentyNewestHandledReports)
{
    storeCheckDate(lastCheck);
    // The 25 old files are timed 1 to 25 seconds before the date, so old1 is the newest of them.
    for (int n = 1; n <= 25; ++n)
        add(processName() + QStringLiteral("-old%1.ips").arg(n), lastCheck.addSecs(-n), "old");
    add(QStringLiteral("other-1.ips"), lastCheck.addSecs(-100), "another program's");
    addReport(99, lastCheck.addSecs(1));
    EXPECT_EQ(check(), 1);
    QStringList left = QDir(folder()).entryList(QDir::Files, QDir::Name);
    EXPECT_TRUE(left.removeOne(QStringLiteral("other-1.ips")));  // not ours to remove
    // Of 26 files of this program, the new report plus old1 to old19 remain, twenty in all; old20
    // to old25 are deleted.
    EXPECT_EQ(left.size(), 20);
    EXPECT_TRUE(left.contains(processName() + QStringLiteral("-r99.ips")));
    for (int n = 1; n <= 19; ++n)
        EXPECT_TRUE(left.contains(processName() + QStringLiteral("-old%1.ips").arg(n))) << n;
}

TEST_F(CrashCheck, AReportWrittenInTheMillisecondOfACheckIsNew)
{
    EXPECT_EQ(check(), 0);  // the first launch stores its date
    const QString path = folder() + QLatin1Char('/') + name(1);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(crashReport(1, processName()));
    file.close();
    // The file's time is 0.4 ms after launch, which at millisecond precision equals launch and is
    // still after the stored date of launch minus 1 ms.
    const timespec sameMillisecond{launch.toSecsSinceEpoch(), 400'000};
    const timespec times[2] = {sameMillisecond, sameMillisecond};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    m_now = launch.addSecs(60);
    EXPECT_EQ(check(), 1);
}
