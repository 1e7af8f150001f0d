/*
 * Runs the crash probe as separate processes whose XDG folders all lie in one temporary root, with
 * a local SupportTestServer taking the uploads. Each test makes the probe crash for real through a
 * segmentation fault, an uncaught exception or a stack overflow. It then checks that the crash
 * left exactly one private report and sent nothing, that the following start sends one "crash"
 * body to /api/errors, and that a start after that sends nothing. m_root and server live for one
 * test, so all runs in a test share the same files and request log.
 */
#include "CrashProbe.h"
#include "AppFacts.h"
#include "ErrorReporter/ErrorReporter.h"

#include "Defaults.h"
#include "support/SupportTestServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

// The crash capture end to end: the probe program starts as the application
// does, crashes for real, and its next start sends what the crash left.
namespace {

class RealCrash : public ::testing::Test {
protected:
    // One start of the program, in the temporary folders, without core dumps.
    ProbeRun start(const char* action)
    {
        // Copies the system environment and moves only the four XDG homes into m_root, so every
        // run in one test reads and writes the same files and none of the real user's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_root.path() + QStringLiteral("/state"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.path() + QStringLiteral("/cache"));
        // The action tells the run what to do after its start: "none" starts and ends, "segv",
        // "throw" and "overflow" crash, and "quit-in-flight" quits during an upload.
        return runProbe({QStringLiteral("run"), server.url().toString(), QLatin1String(action)}, m_root.path(),
                        environment);
    }

    QString reportFolder() const { return m_root.path() + QStringLiteral("/state/PellVesk/DiagnosticReports"); }
    // Hidden files are listed too, so a report whose name starts with a dot still counts in the
    // one-report check.
    QStringList reports() const { return QDir(reportFolder()).entryList(QDir::Files | QDir::Hidden); }
    QString exceptionFile() const
    {
        return m_root.path() + QStringLiteral("/data/quenlaris/Support/PELL-exception.txt");
    }
    Defaults storedDefaults() const
    {
        return Defaults(m_root.path() + QStringLiteral("/config/PellVesk/defaults.json"));
    }

    // Only bodies sent to /api/errors are kept; requests to any other target never count toward
    // the sent reports.
    std::vector<nlohmann::json> errorReports() const
    {
        std::vector<nlohmann::json> bodies;
        for (const SupportTestServer::Request& request : server.requests()) {
            if (request.target == "/api/errors")
                bodies.push_back(request.json());
        }
        return bodies;
    }

    // Run 1 starts and ends; run 2 crashes after its check; run 3 sends that
    // crash and asks; run 4 sends nothing. Gives run 2 and run 3's report.
    // With otherBuild, the report is made to name another build of the
    // program before run 3 reads it.
    std::pair<ProbeRun, nlohmann::json> crashAndReport(const char* action, int signal, bool otherBuild = false)
    {
        // Run 1 has nothing pending, so it prints CHECKED 0; the stored VeskKitCrashCheck date
        // shows the check left its mark for the runs after it.
        const ProbeRun first = start("none");
        EXPECT_EQ(first.status, QProcess::NormalExit) << first.output.toStdString();
        EXPECT_EQ(first.code, 0);
        EXPECT_TRUE(first.output.contains(QStringLiteral("CHECKED 0")));
        const Defaults afterFirst = storedDefaults();
        EXPECT_TRUE(afterFirst.dateValue(QStringLiteral("VeskKitCrashCheck")).has_value());

        const ProbeRun crashed = start(action);
        // CHECKED 0 on the crashing run shows that its start check finished before the crash
        // action ran.
        EXPECT_TRUE(crashed.output.contains(QStringLiteral("CHECKED 0"))) << crashed.output.toStdString();
        EXPECT_EQ(crashed.status, QProcess::CrashExit) << action;
        EXPECT_EQ(crashed.code, signal) << action;
        const QStringList left = reports();
        EXPECT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
        // Holds the report as the crashed run wrote it, or as rewritten for otherBuild. Run 3's
        // uploaded text must end with exactly this.
        QString original;
        if (!left.isEmpty()) {
            const QString path = reportFolder() + QLatin1Char('/') + left.first();
            struct stat info {};
            EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
            // The crash report must be readable and writable by its owner only.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            original = QString::fromUtf8(file.readAll());
            file.close();
            const std::optional<CrashReport> written = ErrorReporter::parseCrashReport(original);
            EXPECT_TRUE(written) << original.toStdString();
            // The crashed program names its build for the next start.
            EXPECT_TRUE(written && written->buildId && !written->buildId->isEmpty()) << original.toStdString();
            if (otherBuild && written && written->buildId) {
                // Every occurrence of the recorded build id is replaced, and the file is rewritten
                // with Truncate so no tail of the old text survives.
                original.replace(*written->buildId, QStringLiteral("00000000000000000000000000000000000000AA"));
                EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(original.toUtf8());
                file.close();
            }
        }
        // The crashed run itself sends nothing; the report waits for the next start.
        EXPECT_TRUE(errorReports().empty());

        const ProbeRun third = start("none");
        EXPECT_EQ(third.status, QProcess::NormalExit) << third.output.toStdString();
        // CHECKED 1 shows run 3 found the pending crash, and the PROMPT OK| line shows it asked
        // before sending.
        EXPECT_TRUE(third.output.contains(QStringLiteral("CHECKED 1"))) << third.output.toStdString();
        EXPECT_TRUE(third.output.contains(QStringLiteral("PROMPT OK|"))) << third.output.toStdString();
        const std::vector<nlohmann::json> sent = errorReports();
        EXPECT_EQ(sent.size(), 1u);
        // An empty object lets the checks below run and fail one by one, instead of reading from
        // an empty vector.
        nlohmann::json body = sent.empty() ? nlohmann::json::object() : sent.front();
        if (!left.isEmpty()) {
            // The upload ends with this marker, naming the report file, followed by the original
            // text. Both pass through redact before the compare, so the expected text is redacted
            // the same way.
            const QString marker = QStringLiteral("\n\n--- Originalbericht des Absturzschreibers von PellVesk (")
                                   + left.first() + QStringLiteral(") ---\n");
            EXPECT_TRUE(
                QString::fromStdString(body.value("report", "")).endsWith(ErrorReporter::redact(marker + original)));
            const std::optional<CrashReport> parsed = ErrorReporter::parseCrashReport(original);
            if (parsed) {
                // appVersion and osVersion in the body must match the crashed run's own report,
                // which matters when that report names another build.
                EXPECT_EQ(QString::fromStdString(body.value("appVersion", "")), parsed->appVersion.value_or(QString()));
                EXPECT_EQ(QString::fromStdString(body.value("osVersion", "")), parsed->osVersion.value_or(QString()));
                // The writer names the system as its os-release does, and the
                // version as the error reports send it.
                EXPECT_EQ(parsed->osName, operatingSystemText());
                EXPECT_EQ(parsed->osVersion, macOSVersionText());
                // (after the pending exception's text, where there is one)
                EXPECT_TRUE(QString::fromStdString(body.value("report", ""))
                                .contains(QStringLiteral("PellVesk ") + parsed->appVersion.value_or(QString())
                                          + QStringLiteral(" – ") + operatingSystemText()
                                          + QStringLiteral("\n\nAusnahme: ")));
            }
        }
        EXPECT_EQ(body.value("kind", ""), "crash");

        // Run 3 used up the report, so run 4 prints CHECKED 0, shows no prompt, and the error
        // request count stays at 1.
        const ProbeRun fourth = start("none");
        EXPECT_TRUE(fourth.output.contains(QStringLiteral("CHECKED 0"))) << fourth.output.toStdString();
        EXPECT_FALSE(fourth.output.contains(QStringLiteral("PROMPT")));
        EXPECT_EQ(errorReports().size(), 1u);
        return {crashed, body};
    }

    QTemporaryDir m_root;
    SupportTestServer server;
};

// The next start of the same build names the function the probe crashed in.
void expectOwnFrameNamed(const QString& title, const QString& function)
{
    // For example, "SEGV_MAPERR (SIGSEGV) in crashProbeFault()" ends with " in crashProbeFault()".
    EXPECT_TRUE(title.endsWith(QStringLiteral(" in ") + function)) << title.toStdString();
}

// The "+offset" of the title's own frame, inside the probe's faulting function.
void expectOwnFrameInside(const QString& title, const ProbeRun& run)
{
    // A frame of another build is given only as an offset, such as "... in +1234". The captured
    // 1234 must lie in [faultBegin, faultEnd) of the run that crashed.
    const QRegularExpressionMatch own = QRegularExpression(QStringLiteral(" in \\+(\\d+)$")).match(title);
    ASSERT_TRUE(own.hasMatch()) << title.toStdString();
    EXPECT_GE(own.captured(1).toLongLong(), run.faultBegin) << title.toStdString();
    EXPECT_LT(own.captured(1).toLongLong(), run.faultEnd) << title.toStdString();
}

}  // namespace

TEST_F(RealCrash, ASegmentationFaultIsSentAtTheNextStart)
{
    const auto [crashed, body] = crashAndReport("segv", SIGSEGV);
    const QString title = QString::fromStdString(body.value("title", ""));
    // The title carries the si_code name, the signal and the faulting function; the signature
    // starts with the same code and function joined by '|'.
    EXPECT_EQ(title, QStringLiteral("SEGV_MAPERR (SIGSEGV) in crashProbeFault()"));
    const QString signature = QString::fromStdString(body.value("signature", ""));
    EXPECT_TRUE(signature.startsWith(QStringLiteral("SEGV_MAPERR|crashProbeFault()|"))) << signature.toStdString();
    const QString report = QString::fromStdString(body.value("report", ""));
    // Only the text before the original-report marker is searched, so the demangled frame must
    // come from the reporter's own stack, not from the copied report file.
    EXPECT_TRUE(
        report.section(QStringLiteral("--- Originalbericht"), 0, 0).contains(QStringLiteral("  crashProbeFault() + ")))
        << report.toStdString();
}

// A report of another build keeps its offsets: this build's names would be
// the wrong ones.
TEST_F(RealCrash, AReportOfAnotherBuildKeepsItsOffsets)
{
    const auto [crashed, body] = crashAndReport("segv", SIGSEGV, true);
    const QString title = QString::fromStdString(body.value("title", ""));
    // Another build's report keeps "+offset" where a name would be.
    EXPECT_TRUE(title.startsWith(QStringLiteral("SEGV_MAPERR (SIGSEGV) in +"))) << title.toStdString();
    expectOwnFrameInside(title, crashed);
    const QString signature = QString::fromStdString(body.value("signature", ""));
    // The signature's second field is the title's text after " in ", for example "+1234".
    EXPECT_TRUE(signature.startsWith(QStringLiteral("SEGV_MAPERR|") + title.section(QStringLiteral(" in "), 1)))
        << signature.toStdString();
}

TEST_F(RealCrash, AnUncaughtExceptionInASlotIsSentWithItsText)
{
    const auto [crashed, body] = crashAndReport("throw", SIGABRT);
    const QString report = QString::fromStdString(body.value("report", ""));
    // The exception's text comes first under its heading, ahead of the crash details.
    EXPECT_TRUE(report.startsWith(QStringLiteral("Objective-C-Ausnahme:\nstd::runtime_error: probe failure\n")))
        << report.toStdString();
    // The stack of the exception shows the throw.
    EXPECT_TRUE(report.section(QStringLiteral("\n\n"), 0, 0).contains(QStringLiteral("__cxa_throw")))
        << report.toStdString();
    // The pending exception file is gone once its text has gone out with the crash.
    EXPECT_FALSE(QFile::exists(exceptionFile()));
    // The uncaught exception ends the process through abort, so the title names SIGABRT.
    EXPECT_TRUE(QString::fromStdString(body.value("title", "")).contains(QStringLiteral("(SIGABRT)")));
}

TEST_F(RealCrash, AStackOverflowOnTheMainThreadIsSent)
{
    const auto [crashed, body] = crashAndReport("overflow", SIGSEGV);
    const QString title = QString::fromStdString(body.value("title", ""));
    EXPECT_TRUE(title.contains(QStringLiteral("(SIGSEGV) in "))) << title.toStdString();
    // A main-thread stack overflow still yields a report whose own frame is the recursing
    // function.
    expectOwnFrameNamed(title, QStringLiteral("crashProbeRecurse(int)"));
}

TEST_F(RealCrash, QuittingWithAnUploadInFlightEndsCleanly)
{
    ASSERT_EQ(start("none").code, 0);
    SupportTestServer::Answer stalled;
    stalled.stall = std::chrono::seconds(30);
    // Every /api/errors answer is held back for 30 seconds, so the quit-in-flight run's upload is
    // still waiting when the probe quits.
    server.setHandler([stalled](const SupportTestServer::Request& request) {
        return request.target == "/api/errors" ? stalled : SupportTestServer::Answer();
    });
    const ProbeRun quit = start("quit-in-flight");
    EXPECT_EQ(quit.status, QProcess::NormalExit) << quit.output.toStdString();
    EXPECT_EQ(quit.code, 0);
    // The request reached the server, yet the probe exited normally without waiting for the answer
    // and left no crash report.
    EXPECT_EQ(errorReports().size(), 1u);  // it was on its way
    EXPECT_TRUE(reports().isEmpty());
}
