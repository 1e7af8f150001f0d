/*
 * Checks the reporter's basic pieces: which symbol tokens demangle turns into C++ names, what
 * mainImageInfo says about the running test executable, and how the stored on/off setting is read
 * and written.
 */
#include "ErrorReporter/ErrorReporter.h"

#include "Defaults.h"
#include "TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(ReporterBasics, DemanglesCxxSymbolsOnly)
{
    const struct {
        const char* token;
        const char* expected;
    } cases[] = {
        {"_ZN13TunnelManager9readStateEv", "TunnelManager::readState()"},
        {"_ZNKSt6vectorIiSaIiEE4sizeEv", "std::vector<int, std::allocator<int> >::size() const"},
        {"_Zgarbage", "_Zgarbage"},  // the demangler refuses it
        {"$s8PellVesk13TunnelManagerC9readStateyyF", "$s8PellVesk13TunnelManagerC9readStateyyF"},
        {"call_ZN1a1bEv", "call_ZN1a1bEv"},
        {"main", "main"},
        {"", ""},
    };
    // Only a whole token that the C++ demangler accepts is rewritten. A refused _Z name, a $s
    // name, a _Z inside another word, a plain name and the empty string all come back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorReporter::demangle(QString::fromUtf8(c.token)), QString::fromUtf8(c.expected)) << c.token;
}

TEST(ReporterBasics, NamesTheRunningExecutable)
{
    const std::optional<MainImageInfo>& info = ErrorReporter::mainImageInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("VeskKit_tests"));
#if defined(__x86_64__)
    EXPECT_EQ(info->arch, QStringLiteral("x86_64"));
#elif defined(__aarch64__)
    EXPECT_EQ(info->arch, QStringLiteral("aarch64"));
#endif
    Dl_info self{};
    // dladdr on one of the reporter's functions gives the base address of the executable that
    // contains it. The expected text is lowercase hex after 0x, with no padding.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ErrorReporter::mainImageInfo), &self), 0);
    EXPECT_EQ(info->base, QStringLiteral("0x%1").arg(quintptr(self.dli_fbase), 0, 16));

    // The build-id as binutils reads it from the file.
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("-n"), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()});
    // Skips the build-id check when readelf is missing, fails or takes longer than 10 seconds.
    if (!readelf.waitForFinished(10000) || readelf.exitCode() != 0)
        GTEST_SKIP() << "readelf is not available";
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("Build ID: ([0-9a-f]+)"))
                                           .match(QString::fromLatin1(readelf.readAllStandardOutput()));
    ASSERT_TRUE(id.hasMatch());
    // uuid is the GNU build id in upper case.
    EXPECT_EQ(info->uuid, id.captured(1).toUpper());
}

TEST(ReporterBasics, ReportsAreOnUnlessStoredOff)
{
    ScopedXdgHome home;
    Defaults& defaults = Defaults::standard();
    const QString key = QStringLiteral("VeskKitErrorReports");
    EXPECT_TRUE(ErrorReporter::isEnabled());
    // A text such as "no" is not a Bool, so reports stay on; only setEnabled(false) stores false.
    defaults.setValue(key, QStringLiteral("no"));
    EXPECT_TRUE(ErrorReporter::isEnabled());
    ErrorReporter::setEnabled(false);
    EXPECT_EQ(defaults.boolValue(key), false);
    EXPECT_FALSE(ErrorReporter::isEnabled());
    ErrorReporter::setEnabled(true);
    EXPECT_TRUE(ErrorReporter::isEnabled());
}
