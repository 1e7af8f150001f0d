/*
 * Tests UpdateManager's version helpers with tables of cases. It checks how text splits into
 * numeric components and the three-way comparison, in both argument orders. It checks the
 * newer-than rule against an install folder's version and build, and the system version taken from
 * the kernel release. Each loop streams the case's input into the failure message, so a failing
 * row names itself.
 */
#include "update/UpdateManager.h"
#include "UpdateTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(UpdateVersions, ComponentsTable)
{
    // As the rows expect, each run of digit-like characters gives one component. A run that is not
    // all ASCII digits, or that overflows 64 bits, gives 0. Text with no such run gives an empty
    // list.
    const struct {
        QString text;
        QList<qint64> expected;
    } cases[] = {
        {QStringLiteral("2.10.3"), {2, 10, 3}},
        {QStringLiteral("1.0b7"), {1, 0, 7}},
        {QStringLiteral("Release 2"), {2}},
        {QString(), {}},
        {QStringLiteral("beta"), {}},
        {QStringLiteral("1.½"), {1, 0}},  // a vulgar fraction is numeric, but not a decimal number
        {QStringLiteral("٣.2"), {0, 2}},  // Arabic-Indic three: numeric, not ASCII
        {QStringLiteral("1.Ⅻ"), {1, 0}},  // Roman numeral twelve
        {QStringLiteral("007.08"), {7, 8}},
        {QStringLiteral("9223372036854775807"), {INT64_MAX}},
        {QStringLiteral("9223372036854775808.1"), {0, 1}},  // beyond 64 bits
        {QStringLiteral("1..2"), {1, 2}},
        {QStringLiteral("1\u03012"), {0}},  // 1 with a combining accent stays one character in the run
    };
    // The input text is streamed after the check so a failing row can be found among the others.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateManager::versionComponents(c.text), c.expected) << c.text.toStdString();
}

// Rows assert that missing trailing components count as zero ("1.2" equals "1.2.0"), that a
// non-numeric suffix is ignored, that empty equals "0", and that components compare as numbers
// ("3" is below "10").
TEST(UpdateVersions, CompareTable)
{
    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1}, {"1.2", "1.2.0", 0}, {"2.0 beta", "2.0", 0}, {"1.2", "1.2.1", -1},
        {"", "0", 0},       {"", "", 0},         {"0.0.1", "", 1},       {"3", "10", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateManager::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so each row covers both orders.
        EXPECT_EQ(UpdateManager::compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

// The version decides first, and the build only breaks a tie. So 1.1 build 99 is not newer than
// 1.2 build 10, while 1.2.0 build 11 is. An empty running build loses to build "1".
TEST(UpdateVersions, NewerThanRule)
{
    ScopedUpdateHome home;
    const QTemporaryDir dir;
    const struct {
        const char* runningVersion;
        const char* runningBuild;
        const char* version;
        const char* build;
        bool newer;
    } cases[] = {
        {"1.2", "10", "1.2.0", "11", true}, {"1.2", "10", "1.2", "10", false},
        {"1.2", "10", "1.1", "99", false},  {"1.2", "10", "1.3", "1", true},
        {"1.2", "", "1.2", "1", true},      {nullptr, nullptr, "0.0.1", "", true},  // no version in the install: "0"
        {nullptr, nullptr, "0", "", false},
    };
    // Numbers each case's install folder so no case sees another's files.
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = dir.path() + QStringLiteral("/install%1").arg(n++);
        ASSERT_TRUE(makeInstallFolder(folder, QString::fromUtf8(c.runningVersion), QString::fromUtf8(c.runningBuild)));
        // For the null rows the info file is overwritten with an empty JSON object, leaving the
        // install without a version.
        if (!c.runningVersion) {
            QFile info(Bundle::infoFilePath(folder));
            ASSERT_TRUE(info.open(QIODevice::WriteOnly));
            info.write("{}");
        }
        const auto manager = UpdateManagerTestAccess::make(
            testConfiguration(QUrl(QStringLiteral("https://u.example.org")), {}), Bundle(folder), {});
        UpdateManifest manifest = sampleManifest(QUrl(QStringLiteral("https://u.example.org/p.zip")));
        manifest.version = QString::fromUtf8(c.version);
        manifest.build = QString::fromUtf8(c.build);
        EXPECT_EQ(manager->isNewer(manifest), c.newer)
            << manifest.label().toStdString() << " against " << manager->currentLabel().toStdString();
    }
}

// Reads /proc, so this test needs a Linux kernel. systemVersion must have exactly three
// dot-separated parts, and its first two must open the kernel release string.
TEST(UpdateVersions, SystemVersionIsTheKernelRelease)
{
    QFile release(QStringLiteral("/proc/sys/kernel/osrelease"));
    ASSERT_TRUE(release.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(release.readAll()).trimmed();  // e.g. 6.1.0-18-amd64
    const QStringList numbers = UpdateManager::systemVersion().split(QLatin1Char('.'));
    ASSERT_EQ(numbers.size(), 3);
    EXPECT_TRUE(text.startsWith(numbers[0] + QLatin1Char('.') + numbers[1])) << text.toStdString();

    const QString majorMinor = numbers[0] + QLatin1Char('.') + numbers[1];
    EXPECT_TRUE(UpdateManager::systemIsAtLeast(majorMinor));
    EXPECT_TRUE(UpdateManager::systemIsAtLeast(QStringLiteral("2.6")));
    // An empty requirement is expected to be met.
    EXPECT_TRUE(UpdateManager::systemIsAtLeast(QString()));
    EXPECT_FALSE(UpdateManager::systemIsAtLeast(QStringLiteral("99")));
    // A patch number of 9999 on top of the running major.minor is expected to exceed the system.
    EXPECT_FALSE(UpdateManager::systemIsAtLeast(majorMinor + QStringLiteral(".9999")));
}
