#pragma once

#include "CrashReport.h"
#include "MainImageInfo.h"
#include "ReportedError.h"
#include "UncaughtException.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

class QMessageBox;
struct KitConfiguration;

// The kit's channel for unexpected failures: error reports while the program
// runs, and at the next start the crash reports of the run before. Everything
// goes to the maker's web service as "api/errors"; nothing is ever shown but
// the crash prompt, and no failure of the reporter reaches anybody.
class ErrorReporter {
public:
    ErrorReporter() = delete;

    // What the crash prompt needs of the support desk, which the reporter
    // does not know otherwise. The desk may go away before the prompt shows:
    // `isThere` says whether it still is. Both run on the GUI thread only;
    // empty functions mean there is no desk.
    struct SupportDesk {
        std::function<bool()> isThere;
        // Opens the desk's composer for a bug report with this subject.
        std::function<void(const QString& subject)> composeBugReport;

        bool available() const { return isThere && composeBugReport && isThere(); }
    };

    // Once, at launch: keeps a copy of the configuration and the way to the
    // support desk, registers "NSApplicationCrashOnExceptions", installs the
    // crash capture and starts the check of the last run's crash reports.
    // Returns at once.
    static void start(const KitConfiguration& configuration, SupportDesk desk);

    // "VeskKitErrorReports" in the standard defaults; on when absent or not a
    // Bool, except in a run whose standard defaults could not be read.
    static bool isEnabled();
    // Where the standard defaults could not be read, what the user had chosen
    // is lost with them: the new settings say "off" (the private choice)
    // until the user switches reports on again. start() does this first.
    static void holdReportsOffOverLostSettings();
    static void setEnabled(bool enabled);

    // From any thread; builds the report here and returns at once, the upload
    // runs elsewhere and nobody sees its outcome. Dropped before start(),
    // while reports are off, and for a place and error sent within 86,400 s.
    // file is the caller's "<module>/<source file>", function its name.
    static void report(const ReportedError& error, const QString& context, const QString& file, int line,
                       const QString& function);

    // Whether start() has run; until then every report is dropped.
    static bool isStarted();

    // The token demangled when it is a C++ symbol ("_Z…"), else unchanged.
    static QString demangle(const QString& token);
    // The running executable; none when the loader lists none.
    static const std::optional<MainImageInfo>& mainImageInfo();

    // The text without paths below the home folder, /Users, /Volumes, /home,
    // /root and /run/user, without the names of quoted files and without the
    // login name.
    static QString redact(const QString& text);

    // ---- crashes of the last run ----

    // Writes the pending exception file; on the throwing thread, just before the end.
    static void recordException(const UncaughtException& exception);
    // $XDG_DATA_HOME/quenlaris/Support/<productCode>-exception.txt; none before start().
    // A plain file path, not a file: URL.
    static std::optional<QString> exceptionFileURL();
    // Where the crash reports of this program lie:
    // $XDG_STATE_HOME/PellVesk/DiagnosticReports.
    static QString crashReportFolder();
    // Sends the crash reports that came since the last check; the number sent.
    // The crash prompt follows when it is not 0.
    static QCoro::Task<int> checkForCrashes();

    static std::optional<CrashReport> parseCrashReport(const QString& text);
    static QString crashText(const CrashReport& report, const QString& app);
    static QString crashTitle(const CrashReport& report);
    static QString crashSignature(const CrashReport& report);
    // The crashed thread's frames that lie in the program's own image.
    static QStringList ownFrames(const CrashReport& report);
    // Names the frames of the program's own image after its functions when
    // the report comes from this very build: the crash writer can name
    // nothing inside its signal handler, the next start can, from its own
    // exported symbols. A report of another build keeps its offsets.
    static void nameOwnFrames(CrashReport& report);
    // The header's "app_version" with its "build_version"; none without a version.
    static std::optional<QString> versionText(const QJsonObject& header);

    // Waits 1.5 s, then asks on the GUI thread whether the user wants to
    // describe the crash to the support desk.
    static QCoro::Task<> showCrashPrompt();

    // ---- seams for tests ----

    // Sees every report call, before the reporter decides whether to keep it.
    // Pass an empty function to remove it.
    struct Call {
        ReportedError error;
        QString context;
        QString file;
        int line = 0;
        QString function;
    };
    static void setObserverForTesting(std::function<void(const Call&)> observer);
    // Told the number of crash reports sent when the check that start() began
    // has ended (after the prompt, when there was one).
    static void setCheckObserverForTesting(std::function<void(int)> observer);
    // The reporter's clock; an empty function puts the real one back.
    static void setClockForTesting(std::function<QDateTime()> clock);
    // Answers the crash prompt in place of the user: gets the prepared box and
    // returns the index of the button pressed (0 "OK", 1 the support button).
    static void setPromptAnswerForTesting(std::function<int(QMessageBox&)> answer);

private:
    friend struct ErrorReporterTesting;
    class State;

    static QDateTime now();
    // now() as file modification dates count it, for the crash check's date.
    static QDateTime fileSystemNow();
    // One call-stack line with each C++ symbol token demangled; blanks kept as they were.
    static QString demangleFrame(const QString& line);
    // The crash prompt itself, on the GUI thread.
    static void presentCrashPrompt();
    // Installed by start(): the pending exception file's place, made now, and
    // the terminate handler that writes it.
    static void prepareExceptionCapture();
    // The body that "api/errors" takes, the same eight texts for errors and
    // crashes: title and text are scrubbed here, the signature never is.
    static nlohmann::json reportBody(const KitConfiguration& configuration, const QString& kind,
                                     const QString& appVersion, const QString& title, const QString& signature,
                                     const QString& text, const QString& osVersion);
    // The 86,400 s filter: true when the report is to go, already recorded as sent.
    static bool shouldSend(const QString& signature);
    // redact() for the given home folder (HOME, else the password entry's)
    // and login name.
    static QString redact(const QString& text, const QString& home, const QString& login);
    // The replacement of one path found by redact().
    static QString shortenPath(const QString& path);
};
