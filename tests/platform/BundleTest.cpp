#include "Bundle.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "HostileFiles.h"
#include "JsonDepth.h"

#include <QFileInfo>
#include <chrono>

#include <optional>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    EXPECT_EQ(running.path(), QDir::cleanPath(QStringLiteral(PV_BINARY_DIR)));

    const QString cmake = QString::fromUtf8(readAll(QStringLiteral(PV_SOURCE_DIR "/CMakeLists.txt")));
    const auto version = QRegularExpression(QStringLiteral("project\\(PellVesk\\s+VERSION\\s+([0-9.]+)")).match(cmake);
    ASSERT_TRUE(version.hasMatch());
    EXPECT_EQ(running.shortVersion(), version.captured(1));
    EXPECT_EQ(running.identifier(), QStringLiteral("com.pellvesk.app"));
    EXPECT_EQ(running.identifier(), Bundle::applicationIdentifier());
    ASSERT_TRUE(running.build().has_value());
    EXPECT_FALSE(running.build()->isEmpty());
}

TEST(Bundle, APipeAsInfoFileGivesNoDictionaryWithoutWaiting)
{
    QTemporaryDir dir;
    const QString path = Bundle::infoFilePath(dir.path());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(hostile::makePipe(path));
    const hostile::PipeWatchdog watchdog(path, std::chrono::seconds(3));
    const Bundle bundle(dir.path());
    EXPECT_FALSE(watchdog.fired()) << "the read waited for a writer";
    EXPECT_FALSE(bundle.infoDictionary());
}

TEST(Bundle, InfoFileCases)
{
    using Text = std::optional<QString>;
    struct Case {
        const char* what;
        std::optional<QByteArray> file;  // none: no Info.json at all
        bool hasDictionary;
        Text identifier, version, build;
    };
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
