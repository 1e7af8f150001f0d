/*
 * Tests how crash report text is read into a CrashReport and the strings derived from it. The
 * input is a JSON header object on the first line and a JSON body object after one line feed.
 * crashText renders the whole report, ownFrames keeps only frames from the process's own image,
 * and crashTitle and crashSignature condense those frames. nameOwnFrames replaces raw offsets with
 * function names only when the report's build id matches the running binary. The tests use fixture
 * files, hand-built malformed inputs, and a report that points into a function of this test
 * binary.
 */
#include "ErrorReporter/ErrorReporter.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

// When the file cannot be opened the test fails here and an empty string is returned;
// parseCrashReport rejects an empty string.
QString fixture(const char* name)
{
    QFile file(QStringLiteral(PV_SOURCE_DIR "/tests/VeskKit/ErrorReporter/fixtures/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// The last path component of the running executable, resolved through /proc/self/exe, e.g.
// "/opt/x/pellvesk" gives "pellvesk". A report without procName takes this value.
QString ownName()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1);
}

}  // namespace

TEST(CrashReports, ReadsAReportOfThePreviousRunIntoText)
{
    const std::optional<CrashReport> report = ErrorReporter::parseCrashReport(fixture("previous-run.ips"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->appVersion, QStringLiteral("1.4 (27)"));
    EXPECT_EQ(report->osVersion, QStringLiteral("14.5 (23F79)"));
    EXPECT_EQ(report->faultingThread, 1);
    EXPECT_EQ(report->processName, QStringLiteral("PellVesk"));

    // German labels, frame columns padded to the longest image name, and "?" for a frame whose
    // image is unknown. A thread without frames ends the text with "leer:".
    EXPECT_EQ(ErrorReporter::crashText(*report, QStringLiteral("PellVesk")),
              QString::fromUtf8("PellVesk 1.4 (27) – 14.5 (23F79)\n"
                                "\n"
                                "Ausnahme: EXC_BAD_ACCESS (SIGSEGV)\n"
                                "Beendet: Segmentation fault: 11\n"
                                "Meldung: abort() called zweite\n"
                                "\n"
                                "Thread 0 – com.apple.main-thread:\n"
                                "  0  libsystem_kernel.dylib  mach_msg2_trap + 8\n"
                                "\n"
                                "Thread 1 ABGESTÜRZT:\n"
                                "  0  PellVesk                0x12345\n"
                                "  1  PellVesk                TunnelManager::readState() + 12 (TunnelManager.cpp:231)\n"
                                "  2  AVeryLongFrameworkName  abort\n"
                                "  3  ?                       0x10\n"
                                "  4  ?                       0x10\n"
                                "  5  ?                       0x20\n"
                                "  6  PellVesk                main\n"
                                "\n"
                                "Thread 2 – leer:"));
    // Only frames of the process's own image are kept. An unnamed frame becomes "+" and its
    // decimal offset: 0x12345 = 65536 + 8192 + 768 + 64 + 5 = 74565. Names drop the "+ 12" and the
    // source location.
    EXPECT_EQ(
        ErrorReporter::ownFrames(*report),
        QStringList({QStringLiteral("+74565"), QStringLiteral("TunnelManager::readState()"), QStringLiteral("main")}));
    // The title is the message, " in ", and the first own frame.
    EXPECT_EQ(ErrorReporter::crashTitle(*report), QStringLiteral("abort() called zweite in +74565"));
    // The signature joins the exception type and every own frame with "|", without the message.
    EXPECT_EQ(ErrorReporter::crashSignature(*report),
              QStringLiteral("EXC_BAD_ACCESS|+74565|TunnelManager::readState()|main"));
}

// With no exception in the body, the type falls back to "Absturz", a missing OS version prints as
// "?", and the faulting thread defaults to 0.
TEST(CrashReports, AReportWithoutExceptionIsACrashOfItsOwnKind)
{
    const std::optional<CrashReport> report = ErrorReporter::parseCrashReport(fixture("no-exception.ips"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->appVersion, QStringLiteral("2.0"));  // the build equals the version
    EXPECT_FALSE(report->osVersion);
    const QString text = ErrorReporter::crashText(*report, QStringLiteral("PellVesk"));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("PellVesk 2.0 – ?\n\nAusnahme: Absturz\n\nThread 0 ABGESTÜRZT:\n")))
        << text.toStdString();
    EXPECT_EQ(ErrorReporter::crashTitle(*report), QStringLiteral("Absturz in +5"));
    EXPECT_EQ(ErrorReporter::crashSignature(*report), QStringLiteral("Absturz|+5"));
}

// The OS part of the first line prefers os_name, then os_version, then "?". An os_name that is not
// a string is skipped as if it were absent.
TEST(CrashReports, TheFirstLineNamesTheSystemAsTheCrashWriterDid)
{
    const struct {
        const char* name;
        const char* header;
        const char* firstLine;
        const char* osVersion;  // "" for none
    } rows[] = {
        {"our writer", R"j({"app_version":"1.2","os_version":"12.0.0","os_name":"Debian GNU/Linux 12 (bookworm)"})j",
         "PellVesk 1.2 – Debian GNU/Linux 12 (bookworm)", "12.0.0"},
        {"an older writer, version only", R"j({"app_version":"1.2","os_version":"12.0.0"})j", "PellVesk 1.2 – 12.0.0",
         "12.0.0"},
        {"a name that is no text", R"j({"app_version":"1.2","os_version":"12.0.0","os_name":12})j",
         "PellVesk 1.2 – 12.0.0", "12.0.0"},
        {"neither", R"j({"app_version":"1.2"})j", "PellVesk 1.2 – ?", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<CrashReport> report =
            ErrorReporter::parseCrashReport(QString::fromUtf8(row.header) + QStringLiteral("\n{}"));
        ASSERT_TRUE(report);
        const QString text = ErrorReporter::crashText(*report, QStringLiteral("PellVesk"));
        EXPECT_EQ(text.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(row.firstLine));
        EXPECT_FALSE(text.contains(QStringLiteral("macOS")));
        EXPECT_EQ(report->osVersion.value_or(QString()), QString::fromUtf8(row.osVersion));
    }
}

// Only text holding two JSON objects separated by a line feed is accepted. Empty input, a missing
// or empty second line, an array on either side, or truncated JSON all give nullopt.
TEST(CrashReports, TakesOnlyWhatHasTheExpectedShape)
{
    EXPECT_FALSE(ErrorReporter::parseCrashReport(QString()));
    EXPECT_FALSE(ErrorReporter::parseCrashReport(QStringLiteral("{}")));  // no line feed
    EXPECT_FALSE(ErrorReporter::parseCrashReport(QStringLiteral("{}\n")));
    EXPECT_FALSE(ErrorReporter::parseCrashReport(QStringLiteral("[]\n{}")));
    EXPECT_FALSE(ErrorReporter::parseCrashReport(QStringLiteral("{}\n[]")));
    EXPECT_FALSE(ErrorReporter::parseCrashReport(QStringLiteral("{}\n{\"a\":")));

    // A bare report gets the defaults: no version, "Absturz", thread 0, and this executable's
    // name.
    const std::optional<CrashReport> bare = ErrorReporter::parseCrashReport(QStringLiteral("{}\n{}"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->appVersion);
    EXPECT_EQ(bare->exceptionType, QStringLiteral("Absturz"));
    EXPECT_FALSE(bare->signal);
    EXPECT_FALSE(bare->termination);
    EXPECT_FALSE(bare->message);
    EXPECT_EQ(bare->faultingThread, 0);
    EXPECT_EQ(bare->processName, ownName());
    // Without own frames, both the title and the signature are the exception type alone, with no "
    // in".
    EXPECT_EQ(ErrorReporter::crashTitle(*bare), QStringLiteral("Absturz"));
    EXPECT_EQ(ErrorReporter::crashSignature(*bare), QStringLiteral("Absturz"));

    // values of another type count as absent, one stray element voids a list
    const std::optional<CrashReport> odd = ErrorReporter::parseCrashReport(
        QStringLiteral("{\"app_version\":3,\"build_version\":\"9\",\"os_version\":\"macOS 14 macOS \"}\n"
                       "{\"exception\":{\"type\":7,\"signal\":\"SIGBUS\"},\"termination\":{\"reasons\":[\"a\",\"b\"]},"
                       "\"asi\":{\"x\":[\"m\"],\"y\":\"no list\"},\"faultingThread\":1.5,"
                       "\"threads\":[{\"frames\":[]},3],\"usedImages\":[{\"name\":\"p\"}],\"procName\":\"p\"}"));
    // Traced: app_version 3 is not a string, so the version is absent despite build_version. The
    // "macOS " pieces are removed from "macOS 14 macOS ", leaving "14 ". Type 7 falls back to
    // "Absturz". The reasons are joined with a space. One non-list asi entry voids the whole
    // message. 1.5 is not an integer, so the thread is 0. The stray 3 empties the thread list.
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->appVersion);
    EXPECT_EQ(odd->osVersion, QStringLiteral("14 "));
    EXPECT_EQ(odd->exceptionType, QStringLiteral("Absturz"));
    EXPECT_EQ(odd->signal, QStringLiteral("SIGBUS"));
    EXPECT_EQ(odd->termination, QStringLiteral("a b"));
    EXPECT_FALSE(odd->message);
    EXPECT_EQ(odd->faultingThread, 0);
    EXPECT_TRUE(odd->threads.isEmpty());
    EXPECT_EQ(odd->images.size(), 1);

    const std::optional<CrashReport> quiet = ErrorReporter::parseCrashReport(
        QStringLiteral("{}\n{\"asi\":{},\"termination\":{\"indicator\":\"i\",\"reasons\":[\"r\"]}}"));
    ASSERT_TRUE(quiet);
    // An empty asi object still yields a message, just an empty one, and the termination indicator
    // wins over the reasons.
    EXPECT_EQ(quiet->message, QString());  // present, and empty
    EXPECT_EQ(quiet->termination, QStringLiteral("i"));
}

// The image whose name equals processName is the own one, so the mangled "_Z4stepv" frame counts
// and is shown demangled as "step()".
TEST(CrashReports, TitleTakesTheFirstLineOfTheMessageThatHasText)
{
    CrashReport report;
    report.processName = QStringLiteral("pellvesk");
    report.images = QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("pellvesk")}}};
    report.threads = QJsonArray{QJsonObject{
        {QStringLiteral("frames"), QJsonArray{QJsonObject{{QStringLiteral("imageIndex"), 0},
                                                          {QStringLiteral("symbol"), QStringLiteral("_Z4stepv")}}}}}};
    const QString longLine(200, QLatin1Char('x'));
    const struct {
        QString message;
        QString title;
    } cases[] = {
        {QStringLiteral("\n\nErste Zeile\nZweite"), QStringLiteral("Erste Zeile in step()")},
        {QStringLiteral("\n\n"), QStringLiteral(" in step()")},
        {longLine, longLine.left(160) + QStringLiteral(" in step()")},
    };
    // The first line with text is taken. If there is none the title starts directly with " in ". A
    // 200-character line is cut to 160 characters.
    for (const auto& c : cases) {
        report.message = c.message;
        EXPECT_EQ(ErrorReporter::crashTitle(report), c.title);
    }
    // Without a message the title is the type with the signal in parentheses. The signature keeps
    // only the type.
    report.message.reset();
    report.signal = QStringLiteral("SIGABRT");
    report.exceptionType = QStringLiteral("SI_TKILL");
    EXPECT_EQ(ErrorReporter::crashTitle(report), QStringLiteral("SI_TKILL (SIGABRT) in step()"));
    EXPECT_EQ(ErrorReporter::crashSignature(report), QStringLiteral("SI_TKILL|step()"));

    // no own frames when the crashed thread is not in the list
    report.faultingThread = 4;
    // With one thread in the list, index 4 and index -1 both find no frames.
    EXPECT_EQ(ErrorReporter::crashTitle(report), QStringLiteral("SI_TKILL (SIGABRT)"));
    report.faultingThread = -1;
    EXPECT_TRUE(ErrorReporter::ownFrames(report).isEmpty());
}

// A function of this program, exported (the suite links with ENABLE_EXPORTS),
// that a report's frames can point into.
__attribute__((noinline)) int crashReportNamedTarget(int value)
{
    // volatile forces the arithmetic to happen at run time, so the function keeps a real body for
    // the offsets below to land in.
    volatile int doubled = value * 2;
    return doubled + 1;
}

namespace {

// A report as the crash writer leaves it, of the build named buildId, with
// frames at these offsets into this program's image.
QString ownReport(const QString& buildId, qint64 innermost, qint64 returnAddress)
{
    // slice_uuid carries the build id that nameOwnFrames compares with the running binary.
    const QJsonObject header{{QStringLiteral("app_version"), QStringLiteral("1.0")},
                             {QStringLiteral("slice_uuid"), buildId}};
    // The middle frame lies in image 1, libc.so.6, so only the first and last frames are own
    // frames.
    const QJsonArray frames{
        QJsonObject{{QStringLiteral("imageIndex"), 0}, {QStringLiteral("imageOffset"), innermost}},
        QJsonObject{{QStringLiteral("imageIndex"), 1}, {QStringLiteral("imageOffset"), 64}},
        QJsonObject{{QStringLiteral("imageIndex"), 0}, {QStringLiteral("imageOffset"), returnAddress}}};
    const QJsonObject body{
        {QStringLiteral("exception"), QJsonObject{{QStringLiteral("type"), QStringLiteral("SI_USER")},
                                                  {QStringLiteral("signal"), QStringLiteral("SIGSEGV")}}},
        {QStringLiteral("faultingThread"), 0},
        {QStringLiteral("threads"), QJsonArray{QJsonObject{{QStringLiteral("frames"), frames}}}},
        {QStringLiteral("usedImages"), QJsonArray{QJsonObject{{QStringLiteral("name"), ownName()}},
                                                  QJsonObject{{QStringLiteral("name"), QStringLiteral("libc.so.6")}}}},
        {QStringLiteral("procName"), ownName()}};
    // One line feed between the two compact objects is exactly the shape parseCrashReport
    // requires.
    return QString::fromUtf8(QJsonDocument(header).toJson(QJsonDocument::Compact)) + QLatin1Char('\n')
           + QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST(CrashReports, FramesOfThisVeryBuildAreNamedAfterTheirFunctions)
{
    const std::optional<MainImageInfo>& running = ErrorReporter::mainImageInfo();
    ASSERT_TRUE(running);
    ASSERT_FALSE(running->uuid.isEmpty()) << "the suite is linked without a build-id";
    // base is a "0x"-prefixed hex string; mid(2) strips the prefix before parsing with base 16.
    // The function's address minus the base is its offset in the image.
    const qint64 base = qint64(running->base.mid(2).toULongLong(nullptr, 16));
    const qint64 function = qint64(reinterpret_cast<std::uintptr_t>(&crashReportNamedTarget)) - base;
    EXPECT_EQ(crashReportNamedTarget(1), 3);

    // Both frames point a few bytes into the same function, so both resolve to it.
    std::optional<CrashReport> same =
        ErrorReporter::parseCrashReport(ownReport(running->uuid, function + 2, function + 4));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->buildId, running->uuid);
    ErrorReporter::nameOwnFrames(*same);
    EXPECT_EQ(ErrorReporter::ownFrames(*same), QStringList({QStringLiteral("crashReportNamedTarget(int)"),
                                                            QStringLiteral("crashReportNamedTarget(int)")}));
    EXPECT_EQ(ErrorReporter::crashTitle(*same), QStringLiteral("SI_USER (SIGSEGV) in crashReportNamedTarget(int)"));
    EXPECT_EQ(ErrorReporter::crashSignature(*same),
              QStringLiteral("SI_USER|crashReportNamedTarget(int)|crashReportNamedTarget(int)"));
    // crashText keeps the distance into the function as "+ 2", while ownFrames and the title drop
    // it.
    EXPECT_TRUE(ErrorReporter::crashText(*same, QStringLiteral("PellVesk"))
                    .contains(QStringLiteral("crashReportNamedTarget(int) + 2\n")));

    // Another build's offsets would name the wrong functions here: they stay.
    for (const QString& other : {QStringLiteral("0123456789ABCDEF"), QString()}) {
        std::optional<CrashReport> foreign =
            ErrorReporter::parseCrashReport(ownReport(other, function + 2, function + 4));
        ASSERT_TRUE(foreign);
        ErrorReporter::nameOwnFrames(*foreign);
        EXPECT_EQ(ErrorReporter::crashTitle(*foreign), QStringLiteral("SI_USER (SIGSEGV) in +%1").arg(function + 2));
    }
    // QJsonObject writes keys in sorted order, so slice_uuid follows app_version after a comma.
    // Renaming that key removes the build id, and the frames stay unnamed.
    std::optional<CrashReport> unnamed =
        ErrorReporter::parseCrashReport(ownReport(running->uuid, function + 2, function + 4)
                                            .replace(QStringLiteral(",\"slice_uuid\""), QStringLiteral(",\"x\"")));
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(unnamed->buildId);
    ErrorReporter::nameOwnFrames(*unnamed);
    EXPECT_EQ(ErrorReporter::ownFrames(*unnamed).value(0), QStringLiteral("+%1").arg(function + 2));
}
