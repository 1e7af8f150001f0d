/*
 * Tests for the app-facts functions, mostly as tables of rows. They cover the version text from an
 * info dictionary, the operating system's facts from os-release style files with a kernel
 * fallback, a hardware model read from a file, and the process name. Fixture files are written
 * into a QTemporaryDir through writeFixture. A pipe, a device and an oversize file must each give
 * an empty result without blocking. setOsReleaseFilesForTesting changes which files the
 * parameterless queries read, and an empty list puts the default files back in force.
 */
#include "AppFacts.h"

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "BoundedFile.h"
#include "HostileFiles.h"

#include <chrono>

namespace {

// Writes content to name inside dir and returns the path. A failed open or a short write records a
// non-fatal failure but still returns the path, so the row goes on against whatever reached the
// disk. Reusing a name overwrites the previous row's file.
QString writeFixture(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

}  // namespace

TEST(SupportAppFacts, VersionTextFromTheInfoDictionary)
{
    // The short version stands alone when the build is equal, absent or not a string. A different
    // string build is added in brackets, so "2.1" and "57" give "2.1 (57)". A missing or
    // non-string short version shows as "?".
    const struct {
        const char* name;
        std::optional<QJsonObject> info;
        const char* expected;
    } rows[] = {
        {"same build", QJsonObject{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "2.1"}}, "2.1"},
        {"other build", QJsonObject{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "57"}}, "2.1 (57)"},
        {"no short version", QJsonObject{{"CFBundleVersion", "57"}}, "? (57)"},
        {"short version as number", QJsonObject{{"CFBundleShortVersionString", 2.1}, {"CFBundleVersion", "57"}},
         "? (57)"},
        {"build as number", QJsonObject{{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", 57}}, "2.1"},
        {"no build", QJsonObject{{"CFBundleShortVersionString", "2.1"}}, "2.1"},
        {"empty", QJsonObject{}, "?"},
        {"no dictionary", std::nullopt, "?"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(appVersionText(row.info), QString::fromUtf8(row.expected)) << row.name;
}

TEST(SupportAppFacts, SystemVersionFromOsReleaseElseTheKernel)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // An etc file with content is always the one used: in the "no version id" row the usrLib
    // VERSION_ID=9 is ignored. The version is padded or cut to three numbers, so "22.04" gives
    // 22.4.0 and "2023.10.4.7" gives 2023.10.4. Without a usable VERSION_ID (missing, no leading
    // number, or an unclosed quote), the kernel's leading numbers give the version and the name
    // becomes "Linux". A blank PRETTY_NAME falls back to NAME plus VERSION_ID.
    const struct {
        const char* name;
        QByteArray etc;  // empty: no file
        QByteArray usrLib;
        const char* kernel;
        const char* version;
        const char* systemName;
        const char* description;
    } rows[] = {
        {"Debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "",
         "6.1.0-18-amd64", "12.0.0", "Debian GNU/Linux", "Debian GNU/Linux 12 (bookworm)"},
        {"Ubuntu", "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n", "", "5.15.0", "22.4.0", "Ubuntu", "Ubuntu 22.04"},
        {"single quotes", "NAME='Fedora Linux'\nVERSION_ID='39'\n", "", "6.5.6", "39.0.0", "Fedora Linux",
         "Fedora Linux 39"},
        {"bare and escaped", "NAME=My\\ OS\n# VERSION_ID=1\nVERSION_ID=2023.10.4.7\n", "", "1", "2023.10.4", "My OS",
         "My OS 2023.10.4.7"},
        {"escapes in double quotes", "NAME=\"A \\\"B\\\" \\$C\"\nVERSION_ID=\"3.1-beta\"\n", "", "1", "3.1.0",
         "A \"B\" $C", "A \"B\" $C 3.1-beta"},
        {"no name", "VERSION_ID=7\n", "", "1", "7.0.0", "Linux", "Linux 7"},
        {"blank pretty name", "PRETTY_NAME=\" \"\nNAME=Slack\nVERSION_ID=15\n", "", "1", "15.0.0", "Slack", "Slack 15"},
        {"no version id", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "VERSION_ID=9\n", "6.7.4-arch1-1", "6.7.4",
         "Linux", "Arch Linux"},
        {"pretty name without a version", "PRETTY_NAME=\"Arch Linux\"\nNAME=\"Arch Linux\"\n", "", "6.7.4-arch1-1",
         "6.7.4", "Linux", "Arch Linux"},
        {"version id without a number", "NAME=Gentoo\nVERSION_ID=rolling\n", "", "6.6.13-gentoo", "6.6.13", "Linux",
         "Gentoo rolling"},
        {"open quote", "NAME=X\nVERSION_ID=\"12\n", "", "6.1.0-18-amd64", "6.1.0", "Linux", "X"},
        {"only /usr/lib", "", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"11\"\n", "5.10.0", "11.0.0", "Debian GNU/Linux",
         "Debian GNU/Linux 11"},
        {"none at all", "", "", "6.1.0-18-amd64", "6.1.0", "Linux", "Linux 6.1.0"},
        {"nothing usable", "", "", "", "0.0.0", "Linux", "Linux 0.0.0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty byte array stands for an absent file, so the missing path is passed instead of
        // an empty fixture.
        const QString etc = row.etc.isEmpty() ? missing : writeFixture(dir, QStringLiteral("etc"), row.etc);
        const QString usrLib = row.usrLib.isEmpty() ? missing : writeFixture(dir, QStringLiteral("usrlib"), row.usrLib);
        // The list is in priority order, etc first and usrLib second, followed by the kernel
        // release string.
        const OperatingSystemFacts facts = operatingSystemFacts({etc, usrLib}, QString::fromUtf8(row.kernel));
        EXPECT_EQ(facts.version, QString::fromUtf8(row.version));
        EXPECT_EQ(facts.name, QString::fromUtf8(row.systemName));
        EXPECT_EQ(facts.description, QString::fromUtf8(row.description));
        QFile::remove(etc);
        QFile::remove(usrLib);
    }
    // This machine's version is always three numbers.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(macOSVersionText()).hasMatch())
        << macOSVersionText().toStdString();
}

TEST(SupportAppFacts, TheMachinesFactsComeFromTheOsReleaseFilesInForce)
{
    QTemporaryDir dir;
    const QString own = writeFixture(dir, QStringLiteral("os-release"),
                                     "PRETTY_NAME=\"Testix 7 (Probe)\"\nNAME=Testix\nVERSION_ID=7.2\n");
    // A snapshot of the machine's own facts, taken before the override, so the values after
    // restoring can be compared with it.
    const OperatingSystemFacts system = operatingSystemFacts();
    // From here on, the parameterless operatingSystemText, macOSVersionText and
    // operatingSystemFacts all read this one fixture.
    setOsReleaseFilesForTesting({own});
    EXPECT_EQ(operatingSystemText(), QStringLiteral("Testix 7 (Probe)"));
    EXPECT_EQ(macOSVersionText(), QStringLiteral("7.2.0"));
    EXPECT_EQ(operatingSystemFacts().name, QStringLiteral("Testix"));
    // An empty list restores the default files, as the comparisons with the snapshot below show.
    setOsReleaseFilesForTesting({});
    EXPECT_EQ(operatingSystemText(), system.description);
    EXPECT_EQ(macOSVersionText(), system.version);
    EXPECT_FALSE(operatingSystemText().contains(QStringLiteral("macOS")));
}

// The model ends at the first line feed or zero byte. Bad UTF-8 becomes the replacement character,
// whose UTF-8 bytes are EF BF BD. A missing file gives a null QString.
TEST(SupportAppFacts, HardwareModelUpToTheFirstLineEnd)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray content;
        const char* expected;
    } rows[] = {
        {"line feed", "ThinkPad X1 Carbon Gen 11\n", "ThinkPad X1 Carbon Gen 11"},
        {"zero byte", QByteArray("Model\0junk\n", 11), "Model"},
        {"two lines", "First\nSecond\n", "First"},
        {"bad UTF-8",
         "Mod\xff"
         "el\n",
         "Mod\xef\xbf\xbd"
         "el"},
        {"empty", "", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hardwareModel(writeFixture(dir, QStringLiteral("product_name"), row.content)),
                  QString::fromUtf8(row.expected))
            << row.name;
    EXPECT_EQ(hardwareModel(dir.filePath(QStringLiteral("missing"))), QString());
}

// The big file holds the header plus BoundedFile::smallLimit padding bytes, so it is over the
// limit whatever the header's length.
TEST(SupportAppFacts, APipeOrAnOversizeFileGivesNothingWithoutWaiting)
{
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    const QString zero = dir.filePath(QStringLiteral("zero"));
    const QString big = dir.filePath(QStringLiteral("big"));
    ASSERT_TRUE(hostile::makePipe(pipe));
    ASSERT_TRUE(hostile::linkToDevZero(zero));
    ASSERT_TRUE(hostile::writeBytes(big, "NAME=Big\nVERSION_ID=5\n" + QByteArray(BoundedFile::smallLimit, '#')));
    // The watchdog watches the pipe for three seconds, and fired() at the end tells whether any
    // read waited for a writer.
    const hostile::PipeWatchdog watchdog(pipe, std::chrono::seconds(3));
    EXPECT_EQ(hardwareModel(pipe), QString());
    EXPECT_EQ(hardwareModel(zero), QString());
    EXPECT_EQ(hardwareModel(big), QString());
    // A pipe where /etc/os-release belongs: the next file, else the kernel.
    EXPECT_EQ(operatingSystemFacts({pipe, big}, QStringLiteral("6.1.0")).version, QStringLiteral("6.1.0"));
    EXPECT_FALSE(watchdog.fired()) << "a read waited for a writer";
}

// processNameFrom takes the executable path's file name and drops a trailing " (deleted)". With an
// empty path it uses the second argument without its line end.
TEST(SupportAppFacts, ProcessNameIsTheExecutablesFileName)
{
    EXPECT_EQ(processName(), QStringLiteral("VeskKit_tests"));
    EXPECT_EQ(processNameFrom(QStringLiteral("/opt/pellvesk/bin/pellvesk (deleted)"), "other\n"),
              QStringLiteral("pellvesk"));
    EXPECT_EQ(processNameFrom(QStringLiteral("/usr/bin/pellvesk"), "other\n"), QStringLiteral("pellvesk"));
    EXPECT_EQ(processNameFrom(QString(), "pellvesk\n"), QStringLiteral("pellvesk"));
}
