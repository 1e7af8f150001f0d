/*
 * Checks how Bundle reads an install folder's identifier, short version and build from the
 * Info.json under share/pellvesk, and how it decides whether a folder is an install. Most tests
 * build a folder in a QTemporaryDir, fill it with files, pipes, links or names that are not valid
 * text, construct a Bundle on it and compare what it reports. The running bundle from
 * Bundle::main() is compared with the project's CMakeLists.txt, so the version check follows
 * whatever version the project declares. Table-driven tests label every failure with the row's
 * text, streamed or through SCOPED_TRACE.
 */
#include "Bundle.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "HostileFiles.h"
#include "JsonDepth.h"

#include <QFileInfo>
#include <chrono>

#include <cstdio>
#include <functional>
#include <optional>

#include <sys/stat.h>

namespace {

// Returns an empty array when the file cannot be opened, so a missing CMakeLists.txt shows up as a
// failed match below rather than an error here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates share/pellvesk first because infoFilePath points into it and QFile does not create
// parent folders. A failing ASSERT only returns from this void helper, so the calling loop keeps
// running after it.
void writeInfo(const QString& folder, const QByteArray& bytes)
{
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/share/pellvesk")));
    QFile file(Bundle::infoFilePath(folder));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

TEST(Bundle, TheBuildTreeCarriesTheProjectsVersionBuildAndIdentifier)
{
    // The test main points the running install at the build tree, which mirrors an install folder.
    const Bundle& running = Bundle::main();
    // PV_BINARY_DIR comes from the build as a compile definition; cleanPath removes trailing
    // slashes and dot segments, so the comparison does not depend on how the definition spells the
    // path.
    EXPECT_EQ(running.path(), QDir::cleanPath(QStringLiteral(PV_BINARY_DIR)));

    const QString cmake = QString::fromUtf8(readAll(QStringLiteral(PV_SOURCE_DIR "/CMakeLists.txt")));
    // Captures only the digits and dots after VERSION. For example, "project(PellVesk VERSION
    // 1.4.2" captures 1.4.2, which shortVersion must match exactly.
    const auto version = QRegularExpression(QStringLiteral("project\\(PellVesk\\s+VERSION\\s+([0-9.]+)")).match(cmake);
    ASSERT_TRUE(version.hasMatch());
    EXPECT_EQ(running.shortVersion(), version.captured(1));
    EXPECT_EQ(running.identifier(), QStringLiteral("com.pellvesk.app"));
    EXPECT_EQ(running.identifier(), Bundle::applicationIdentifier());
    // has_value is asserted first so that dereferencing build() on the next line is valid.
    ASSERT_TRUE(running.build().has_value());
    EXPECT_FALSE(running.build()->isEmpty());
}

TEST(Bundle, APipeAsInfoFileGivesNoDictionaryWithoutWaiting)
{
    QTemporaryDir dir;
    const QString path = Bundle::infoFilePath(dir.path());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(hostile::makePipe(path));
    // The watchdog gets a three-second limit and is created before the Bundle. The check below
    // expects fired() to stay false, which means the constructor did not block waiting for someone
    // to write into the FIFO.
    const hostile::PipeWatchdog watchdog(path, std::chrono::seconds(3));
    const Bundle bundle(dir.path());
    EXPECT_FALSE(watchdog.fired()) << "the read waited for a writer";
    EXPECT_FALSE(bundle.infoDictionary());
}

TEST(Bundle, InfoFileCases)
{
    using Text = std::optional<QString>;
    // When file is nullopt, no Info.json is written. When a Text field is nullopt, the accessor
    // must report absence; an engaged empty string, as in the null row's build, means the key is
    // present with an empty value.
    struct Case {
        const char* what;
        std::optional<QByteArray> file;  // none: no Info.json at all
        bool hasDictionary;
        Text identifier, version, build;
    };
    // The rows encode these rules: only a JSON object gives a dictionary; keys whose values are
    // not strings read as absent even though the dictionary exists; 70 KiB of leading spaces
    // before a small object is refused whole. In the nesting rows, the outer object plus maxDepth
    // - 1 arrays is exactly maxDepth levels, which is accepted, and one more level refuses the
    // whole file.
    const Case cases[] = {
        {"no file", std::nullopt, false, {}, {}, {}},
        {"not JSON", QByteArray("CFBundleVersion=3"), false, {}, {}, {}},
        {"an array", QByteArray("[\"1.0\"]"), false, {}, {}, {}},
        {"empty object", QByteArray("{}"), true, {}, {}, {}},
        {"all three",
         QByteArray(
             R"({"CFBundleIdentifier":"com.pellvesk.app","CFBundleShortVersionString":"2.1","CFBundleVersion":"57"})"),
         true, QStringLiteral("com.pellvesk.app"), QStringLiteral("2.1"), QStringLiteral("57")},
        {"numbers are not text",
         QByteArray(R"({"CFBundleShortVersionString":2.1,"CFBundleVersion":57})"),
         true,
         {},
         {},
         {}},
        {"null is not text",
         QByteArray(R"({"CFBundleIdentifier":null,"CFBundleVersion":""})"),
         true,
         {},
         {},
         QStringLiteral("")},
        {"too large to be ours",
         QByteArray(70 * 1024, ' ') + QByteArray(R"({"CFBundleVersion":"1"})"),
         false,
         {},
         {},
         {}},
        {"nested to the limit",
         R"({"CFBundleVersion":"1","x":)" + hostile::nestedArrays(JsonDepth::maxDepth - 1) + "}",
         true,
         {},
         {},
         QStringLiteral("1")},
        {"nested one level more",
         R"({"CFBundleVersion":"1","x":)" + hostile::nestedArrays(JsonDepth::maxDepth) + "}",
         false,
         {},
         {},
         {}},
    };
    // Each row gets a fresh temporary folder, so an Info.json written by one row cannot be seen by
    // the next.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (c.file)
            writeInfo(dir.path(), *c.file);
        const Bundle bundle(dir.path());
        EXPECT_EQ(bundle.infoDictionary().has_value(), c.hasDictionary) << c.what;
        EXPECT_EQ(bundle.identifier(), c.identifier) << c.what;
        EXPECT_EQ(bundle.shortVersion(), c.version) << c.what;
        EXPECT_EQ(bundle.build(), c.build) << c.what;
    }
}

TEST(Bundle, AFolderWhoseBytesAreNoTextKeepsItsFactsAndSaysSo)
{
    QTemporaryDir dir;
    const QByteArray info = R"({"CFBundleIdentifier": "com.pellvesk.app", "CFBundleShortVersionString": "1.2"})";
    const struct {
        const char* what;
        QByteArray name;
        bool exact;
    } rows[] = {
        {"plain", "PellVesk", true},
        {"UTF-8", "Pell\xc3\xa4Vesk", true},
        {"a Latin-1 byte", "Pell\xe4Vesk", false},
        {"a stray byte", "Pell\xffVesk", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The folder is built as raw bytes with QFile::encodeName. That way rows whose names do
        // not decode as text can still be created with mkdir and fopen, which take bytes, where
        // QString paths could not spell them.
        const QByteArray folder = QFile::encodeName(dir.path()) + '/' + row.name;
        for (const QByteArray& part :
             {QByteArray(), QByteArray("/bin"), QByteArray("/share"), QByteArray("/share/pellvesk")})
            ASSERT_EQ(mkdir((folder + part).constData(), 0755), 0);
        FILE* file = std::fopen((folder + "/share/pellvesk/Info.json").constData(), "w");
        ASSERT_NE(file, nullptr);
        std::fwrite(info.constData(), 1, size_t(info.size()), file);
        std::fclose(file);
        // The bytes end in "/bin/..", so the path has to be resolved through bin to reach the
        // folder. For exact rows, path() must come back as the folder itself.
        const Bundle bundle = Bundle::fromBytes(folder + "/bin/..");
        // The test expects the Latin-1 and stray-byte rows to report an inexact path, while the
        // plain and UTF-8 rows report an exact one.
        EXPECT_EQ(bundle.pathIsExact(), row.exact);
        EXPECT_EQ(bundle.identifier(), QStringLiteral("com.pellvesk.app")) << "the facts are read either way";
        EXPECT_EQ(bundle.shortVersion(), QStringLiteral("1.2"));
        // Only exact rows compare the path, since path() cannot reproduce the other names; the
        // identifier and version are still checked for every row.
        if (row.exact) {
            EXPECT_EQ(QFile::encodeName(bundle.path()), folder);
        }
    }
    // Qt cannot spell the names that are no text, so it cannot remove them.
    QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), dir.path()});
}

TEST(Bundle, WhatAnInstallFolderIs)
{
    // Creates or truncates the file, then sets its permissions; returns false if either step
    // fails.
    const auto file = [](const QString& path, QFile::Permissions permissions) {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.setPermissions(permissions);
    };
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // Every row starts from the same layout: an executable bin/pellvesk plus libexec/pellvesk and
    // share/pellvesk, which change may then alter. The accepted rows show that libexec and share
    // can be absent. The refused rows show that bin/pellvesk must be a regular executable file,
    // not a link or a folder, that no other top-level entry (hidden ones included) may exist, and
    // that share must be a real folder when present.
    const struct {
        const char* what;
        std::function<void(const QString&)> change;
        bool install;
    } rows[] = {
        {"bin, libexec and share", {}, true},
        {"bin alone",
         [](const QString& f) {
             QDir(f + QStringLiteral("/libexec")).removeRecursively();
             QDir(f + QStringLiteral("/share")).removeRecursively();
         },
         true},
        {"no bin/pellvesk", [](const QString& f) { QFile::remove(f + QStringLiteral("/bin/pellvesk")); }, false},
        {"bin/pellvesk not executable",
         [&](const QString& f) { file(f + QStringLiteral("/bin/pellvesk"), QFile::ReadOwner | QFile::WriteOwner); },
         false},
        {"bin/pellvesk a link",
         [&](const QString& f) {
             file(f + QStringLiteral("/libexec/real"), executable);
             QFile::remove(f + QStringLiteral("/bin/pellvesk"));
             QFile::link(f + QStringLiteral("/libexec/real"), f + QStringLiteral("/bin/pellvesk"));
         },
         false},
        {"bin/pellvesk a folder",
         [](const QString& f) {
             QFile::remove(f + QStringLiteral("/bin/pellvesk"));
             QDir().mkpath(f + QStringLiteral("/bin/pellvesk"));
         },
         false},
        {"another folder at the top (a prefix such as /usr/local)",
         [](const QString& f) { QDir().mkpath(f + QStringLiteral("/lib")); }, false},
        {"a hidden file at the top", [&](const QString& f) { file(f + QStringLiteral("/.keep"), executable); }, false},
        {"share a link",
         [](const QString& f) {
             QDir(f + QStringLiteral("/share")).removeRecursively();
             QFile::link(f + QStringLiteral("/libexec"), f + QStringLiteral("/share"));
         },
         false},
        {"share a file",
         [&](const QString& f) {
             QDir(f + QStringLiteral("/share")).removeRecursively();
             file(f + QStringLiteral("/share"), executable);
         },
         false},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        // The link check below places "linked" beside the folder in the same QTemporaryDir, so the
        // folder needs a name of its own rather than the temporary path itself.
        const QString folder = dir.path() + QStringLiteral("/PellVesk%1").arg(n++);
        for (const char* part : {"/bin", "/libexec/pellvesk", "/share/pellvesk"})
            ASSERT_TRUE(QDir().mkpath(folder + QLatin1String(part)));
        ASSERT_TRUE(file(folder + QStringLiteral("/bin/pellvesk"), executable));
        if (row.change)
            row.change(folder);
        EXPECT_EQ(Bundle::isInstallFolder(folder), row.install);
        if (row.install) {
            // Reached through a link, the folder is not the install itself.
            const QString link = dir.path() + QStringLiteral("/linked");
            ASSERT_TRUE(QFile::link(folder, link));
            EXPECT_FALSE(Bundle::isInstallFolder(link));
        }
    }
    // A path that does not exist is not an install folder.
    EXPECT_FALSE(Bundle::isInstallFolder(QStringLiteral("/nonexistent/PellVesk")));
}
