/*
 * Checks pure functions of the menu: the tray symbol chosen from the tunnel list, the version
 * string with its fallback, and byte formatting. Byte formatting is also checked under a German C
 * locale built on the fly. The byte table lives in a single helper, so the plain test and the
 * German-locale test check exactly the same cases.
 */
#include "AppFixture.h"
#include "AppVersion.h"
#include "FormatBytes.h"
#include "MenuBarIconName.h"

#include <QProcess>
#include <QRegularExpression>

#include <clocale>
#include <cstdio>
#include <limits>

namespace {

Tunnel tunnel(bool active, ConnectionStatus status)
{
    // Only id, activity and status are set; every other field keeps its default.
    Tunnel t;
    t.id = QStringLiteral("t");
    t.isActive = active;
    t.connectionStatus = status;
    return t;
}

}  // namespace

TEST(MenuBarIconName, FollowsTheTunnelsState)
{
    using S = ConnectionStatus;
    // The cases show that only active tunnels count. A connected active tunnel gives the filled
    // symbol, any other active tunnel gives lock.shield, and no active tunnel gives shield, even
    // when an inactive one is still marked connected.
    const struct {
        const char* what;
        QList<Tunnel> tunnels;
        const char* symbol;
    } cases[] = {
        {"no tunnels", {}, "shield"},
        {"all off", {tunnel(false, S::disconnected), tunnel(false, S::disconnected)}, "shield"},
        {"off but still marked connected", {tunnel(false, S::connected)}, "shield"},
        {"active, not yet checked", {tunnel(true, S::disconnected)}, "lock.shield"},
        {"active, no connectivity", {tunnel(true, S::noConnectivity)}, "lock.shield"},
        {"off-and-connected beside an active one",
         {tunnel(false, S::connected), tunnel(true, S::noConnectivity)},
         "lock.shield"},
        {"one connected", {tunnel(true, S::connected)}, "lock.shield.fill"},
        {"connected among unconnected actives",
         {tunnel(true, S::noConnectivity), tunnel(true, S::disconnected), tunnel(true, S::connected),
          tunnel(false, S::disconnected)},
         "lock.shield.fill"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuBarIconName(c.tunnels), QString::fromLatin1(c.symbol)) << c.what;
}

TEST(AppVersion, ComesFromTheProjectVersionWithAQuestionMarkFallback)
{
    // The project() line of the top-level CMakeLists.txt names the version.
    const QString cmake = QString::fromUtf8(readFile(QStringLiteral(PV_SOURCE_DIR "/CMakeLists.txt")));
    // Captures only the digits and dots after VERSION; a project line with VERSION 1.2.3 yields
    // 1.2.3.
    const auto match = QRegularExpression(QStringLiteral("project\\(PellVesk\\s+VERSION\\s+([0-9.]+)")).match(cmake);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(appVersionString(), match.captured(1));

    // Anything but a non-empty string falls back to "?": a null variant, an integer and an empty
    // string all do.
    EXPECT_EQ(versionText(QVariant()), QStringLiteral("?"));
    EXPECT_EQ(versionText(QVariant(42)), QStringLiteral("?"));
    EXPECT_EQ(versionText(QVariant(QStringLiteral(""))), QStringLiteral("?"));
    EXPECT_EQ(versionText(QVariant(QStringLiteral("2.4.1"))), QStringLiteral("2.4.1"));
}

namespace {

void expectFormatBytesTable()
{
    // Units step by 1024 and show one decimal above bytes. 1536 is 1.5 KB, 1048575 rounds to
    // 1024.0 KB rather than 1.0 MB, 10^12 is 931.3 GB, and TB is the largest unit, so 2^50 shows
    // as 1024.0 TB.
    const struct {
        qint64 count;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1'048'575, "1024.0 KB"},
        {1'048'576, "1.0 MB"},
        {1'073'741'824, "1.0 GB"},
        {1'000'000'000'000, "931.3 GB"},
        {qint64(1) << 50, "1024.0 TB"},
        {std::numeric_limits<qint64>::max(), "8388608.0 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatBytes(c.count), QString::fromLatin1(c.text)) << c.count;
}

}  // namespace

TEST(FormatBytes, MatchesTheTable)
{
    expectFormatBytesTable();
}

TEST(FormatBytes, NegativeCountsShowTheirMagnitude)
{
    // A negative count takes the unit of its magnitude, with a leading minus.
    EXPECT_EQ(formatBytes(-1), QStringLiteral("-1 B"));
    EXPECT_EQ(formatBytes(-1536), QStringLiteral("-1.5 KB"));
    // The most negative count has no positive twin in 64 bits.
    EXPECT_EQ(formatBytes(std::numeric_limits<qint64>::min()), QStringLiteral("-8388608.0 TB"));
}

// Qt sets the C locale from the environment, so under LANG=de_DE.UTF-8
// printf would write "1,5". The table must hold there too.
TEST(FormatBytes, IgnoresAGermanLocale)
{
    // The German locale is compiled into a temporary directory and found through LOCPATH, so no
    // system-wide locale is needed.
    QTemporaryDir locales;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     locales.path() + QStringLiteral("/de_DE.UTF-8")});
    // Skips rather than fails when localedef cannot start, runs longer than 30 seconds, or exits
    // non-zero.
    if (!localedef.waitForFinished(30000) || localedef.exitCode() != 0)
        GTEST_SKIP() << "no German locale can be built here (localedef and the locales package are needed)";
    const QByteArray oldLocPath = qgetenv("LOCPATH");
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    // Copied into a std::string, because the next setlocale call may overwrite the buffer the
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!set) {
        // LOCPATH is put back before skipping, because the locale was never changed on this path.
        qputenv("LOCPATH", oldLocPath);
        GTEST_SKIP() << "the German locale does not load";
    }
    char probe[16];
    // Shows the locale is in effect before the table runs under it.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale is not in effect, so this test would prove nothing";
    expectFormatBytesTable();
    // EXPECT failures do not return early, so the locale and LOCPATH are restored even when a case
    // fails. An unset LOCPATH is unset again rather than left empty.
    std::setlocale(LC_ALL, previous.c_str());
    if (oldLocPath.isEmpty())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", oldLocPath);
}
