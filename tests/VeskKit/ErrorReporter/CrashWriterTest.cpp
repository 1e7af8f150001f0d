/*
 * Runs the crash probe in "writer" mode, in which it installs the crash writer and then crashes in
 * the chosen way. Each test then checks what landed in the report folder below its own temporary
 * directory. The checks cover folder and file permissions, a file name stamped with the current
 * UTC second, and a report that parseCrashReport accepts. They also check that the process still
 * dies by its signal and that own frames fall inside the faulting function range the probe
 * printed. Further tests cover the folder below XDG_STATE_HOME, stack overflows, and names already
 * taken.
 */
#include "CrashProbe.h"
#include "ErrorReporter/ErrorReporter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>

namespace {

// Turns "+123" into 123. A named frame gives -1, which fails every range check against the probe's
// fault offsets.
qint64 ownOffset(const QString& frame)
{
    return frame.startsWith(QLatin1Char('+')) ? frame.mid(1).toLongLong() : -1;
}

class CrashWriterRun : public ::testing::Test {
protected:
    QString folder() const { return m_root.path() + QStringLiteral("/DiagnosticReports"); }
    // Hidden files are listed too, so a leftover temporary file would raise the count. The list is
    // sorted by name.
    QStringList reports() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString read(const QString& name) const
    {
        QFile file(folder() + QLatin1Char('/') + name);
        // An unreadable file gives an empty string, which parseCrashReport rejects.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The probe takes its mode, the folder to write into, and the crash kind, and runs in the
    // temporary root.
    ProbeRun crash(const char* mode)
    {
        return runProbe({QStringLiteral("writer"), folder(), QLatin1String(mode)}, m_root.path());
    }

    QTemporaryDir m_root;
};

}  // namespace

TEST_F(CrashWriterRun, ASegmentationFaultLeavesOneReportAndStillKillsTheProcess)
{
    // CrashExit with SIGSEGV shows that the writer lets the original signal kill the process after
    // it writes the report.
    const ProbeRun run = crash("segv");
    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.code, SIGSEGV);
    // faultBegin stays -1 unless the probe printed its FAULT line.
    ASSERT_GE(run.faultBegin, 0) << run.output.toStdString();

    struct stat folderInfo {};
    ASSERT_EQ(stat(QFile::encodeName(folder()).constData(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    const QStringList names = reports();
    ASSERT_EQ(names.size(), 1) << names.join(QLatin1Char(' ')).toStdString();  // no temporary file left
    // The prefix "pellvesk-crash-probe-" is 21 characters long and the stamp "yyyy-MM-dd-HHmmss"
    // is 17, which gives the mid(21, 17) below.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^pellvesk-crash-probe-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.ips$"))
                    .match(names.first())
                    .hasMatch())
        << names.first().toStdString();
    // the name's time is UTC and now
    const QDateTime stamp =
        QDateTime::fromString(names.first().mid(21, 17), QStringLiteral("yyyy-MM-dd-HHmmss")).toUTC();
    // fromString reads the digits as local time; setTimeSpec then reinterprets the same digits as
    // UTC. stamp only feeds the failure message.
    QDateTime named = QDateTime::fromString(names.first().mid(21, 17), QStringLiteral("yyyy-MM-dd-HHmmss"));
    named.setTimeSpec(Qt::UTC);
    EXPECT_LT(std::abs(named.secsTo(QDateTime::currentDateTimeUtc())), 120) << stamp.toString().toStdString();

    struct stat reportInfo {};
    ASSERT_EQ(stat(QFile::encodeName(folder() + QLatin1Char('/') + names.first()).constData(), &reportInfo), 0);
    EXPECT_EQ(reportInfo.st_mode & 0777, 0600u);

    const QString text = read(names.first());
    // The header must come first and on its own line, with the keys in this order.
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("{\"app_version\":\"9.9\",\"build_version\":\"99\",\"os_version\":\"Test OS 1\"}\n")));
    const std::optional<CrashReport> report = ErrorReporter::parseCrashReport(text);
    ASSERT_TRUE(report) << text.toStdString();
    // The build number is appended to the version in parentheses.
    EXPECT_EQ(report->appVersion, QStringLiteral("9.9 (99)"));
    EXPECT_EQ(report->exceptionType, QStringLiteral("SEGV_MAPERR"));
    EXPECT_EQ(report->signal, QStringLiteral("SIGSEGV"));
    EXPECT_EQ(report->processName, QStringLiteral("pellvesk-crash-probe"));
    ASSERT_EQ(report->threads.size(), 1);
    EXPECT_EQ(report->threads.first().toObject().value(QStringLiteral("queue")).toString(),
              QStringLiteral("pellvesk-crash-"));  // the kernel keeps 15 characters of a thread's name

    // the crashed function is the first frame, and the program's own
    const QStringList own = ErrorReporter::ownFrames(*report);
    ASSERT_FALSE(own.isEmpty()) << text.toStdString();
    // The innermost own frame must lie in the half-open range [faultBegin, faultEnd) that the
    // probe reported.
    EXPECT_GE(ownOffset(own.first()), run.faultBegin) << own.first().toStdString();
    EXPECT_LT(ownOffset(own.first()), run.faultEnd) << own.first().toStdString();
    const QJsonObject first =
        report->threads.first().toObject().value(QStringLiteral("frames")).toArray().first().toObject();
    EXPECT_EQ(
        report->images.at(first.value(QStringLiteral("imageIndex")).toInt()).toObject().value(QStringLiteral("name")),
        QStringLiteral("pellvesk-crash-probe"));
    // below main, the C library that started it
    bool libc = false;
    for (const QJsonValue& image : report->images)
        libc = libc || image.toObject().value(QStringLiteral("name")).toString().startsWith(QStringLiteral("libc"));
    EXPECT_TRUE(libc);
    // The title combines the si_code name, the signal, and the first own frame.
    EXPECT_EQ(ErrorReporter::crashTitle(*report), QStringLiteral("SEGV_MAPERR (SIGSEGV) in ") + own.first());
}

// Below the state home the report folder is private and reached without a link.
TEST_F(CrashWriterRun, TheFolderBelowTheStateHomeIsPrivateAndNoLinkIsFollowed)
{
    // XDG_STATE_HOME points at the temporary root. A report folder that already exists with mode
    // 0755 must be tightened to 0700 and receive the report.
    const QString stateHome = m_root.path() + QStringLiteral("/state");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    const QString reportsFolder = stateHome + QStringLiteral("/PellVesk/DiagnosticReports");
    ASSERT_TRUE(QDir().mkpath(reportsFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(reportsFolder).constData(), 0755), 0);
    ProbeRun run =
        runProbe({QStringLiteral("writer"), reportsFolder, QStringLiteral("segv")}, m_root.path(), environment);
    EXPECT_EQ(run.status, QProcess::CrashExit);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(reportsFolder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(reportsFolder).entryList(QDir::Files).size(), 1);

    // "PellVesk" as a link to a folder elsewhere: nothing is written there.
    const QString elsewhere = m_root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/DiagnosticReports")));
    ASSERT_TRUE(QDir(stateHome + QStringLiteral("/PellVesk")).removeRecursively());
    // The application folder is replaced by a symbolic link. The writer refuses to install, so the
    // probe exits normally with code 2 and the link target stays empty.
    ASSERT_TRUE(QFile::link(elsewhere, stateHome + QStringLiteral("/PellVesk")));
    run = runProbe({QStringLiteral("writer"), reportsFolder, QStringLiteral("segv")}, m_root.path(), environment);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.code, 2);  // the writer would not install
    EXPECT_TRUE(QDir(elsewhere + QStringLiteral("/DiagnosticReports")).entryList(QDir::Files).isEmpty());
}

TEST_F(CrashWriterRun, AnAbortIsReportedAsSuch)
{
    // abort() raises SIGABRT through a thread kill, so the report carries SI_TKILL as its type.
    const ProbeRun run = crash("abort");
    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.code, SIGABRT);
    const QStringList names = reports();
    ASSERT_EQ(names.size(), 1);
    const std::optional<CrashReport> report = ErrorReporter::parseCrashReport(read(names.first()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->exceptionType, QStringLiteral("SI_TKILL"));
    EXPECT_EQ(report->signal, QStringLiteral("SIGABRT"));
    EXPECT_FALSE(ErrorReporter::ownFrames(*report).isEmpty());  // main, which called abort()
}

TEST_F(CrashWriterRun, AStackOverflowIsReportedOnThreadsWithASignalStack)
{
    // The folder is emptied before each mode so that each run's report is counted alone. The first
    // three own frames must lie in the recursing function's range, so the frames from the
    // overflowed stack were read.
    for (const char* mode : {"overflow", "pool-overflow"}) {
        QDir(folder()).removeRecursively();
        const ProbeRun run = crash(mode);
        EXPECT_EQ(run.status, QProcess::CrashExit) << mode;
        EXPECT_EQ(run.code, SIGSEGV) << mode;
        const QStringList names = reports();
        ASSERT_EQ(names.size(), 1) << mode;
        const std::optional<CrashReport> report = ErrorReporter::parseCrashReport(read(names.first()));
        ASSERT_TRUE(report) << mode;
        EXPECT_EQ(report->signal, QStringLiteral("SIGSEGV"));
        const QStringList own = ErrorReporter::ownFrames(*report);
        ASSERT_GE(own.size(), 3) << mode;
        for (const QString& frame : own.mid(0, 3)) {
            EXPECT_GE(ownOffset(frame), run.faultBegin) << mode << " " << frame.toStdString();
            EXPECT_LT(ownOffset(frame), run.faultEnd) << mode << " " << frame.toStdString();
        }
    }

    // A thread without one cannot run the handler: it dies as without us.
    QDir(folder()).removeRecursively();
    // This mode overflows on a thread that has no signal stack, where the handler cannot run. No
    // report is written.
    const ProbeRun run = crash("thread-overflow");
    EXPECT_EQ(run.status, QProcess::CrashExit);
    EXPECT_EQ(run.code, SIGSEGV);
    EXPECT_TRUE(reports().isEmpty());
}

TEST_F(CrashWriterRun, NeverOverwritesAReportOfTheSameSecond)
{
    // Every name the next seconds can give is taken already.
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Ten consecutive seconds of names are filled with "older" files. The probe must start and
    // crash within that window for its seconds to be taken already.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QStringList taken;
    for (int s = 0; s < 10; ++s) {
        const QString name = QStringLiteral("pellvesk-crash-probe-")
                             + now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd-HHmmss")) + QStringLiteral(".ips");
        QFile file(folder() + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("older");
        taken.append(name);
    }
    crash("segv");
    const QStringList names = reports();
    // Exactly one file is added and none of the old ones is rewritten.
    ASSERT_EQ(names.size(), taken.size() + 1);
    for (const QString& name : taken)
        EXPECT_EQ(read(name), QStringLiteral("older")) << name.toStdString();
    QStringList added = names;
    for (const QString& name : taken)
        added.removeOne(name);
    ASSERT_EQ(added.size(), 1);
    // The writer adds "-1" to the taken name, and that file still parses.
    EXPECT_TRUE(added.first().endsWith(QStringLiteral("-1.ips"))) << added.first().toStdString();
    EXPECT_TRUE(ErrorReporter::parseCrashReport(read(added.first())));
}
