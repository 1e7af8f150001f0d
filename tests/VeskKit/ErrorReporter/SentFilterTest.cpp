/*
 * Tests the filter that lets an error signature be sent only once in 86,400 seconds. SetUp fixes
 * the reporter's clock at fixedNow, and TearDown clears it. The filter keeps a map from signature
 * to the time it was last sent under sentKey in the standard Defaults. Each case writes a stored
 * value first, calls shouldSend, then checks the map both in memory and as a fresh reader of the
 * same file sees it. A ScopedXdgHome is held for each test's lifetime.
 */
#include "ErrorReporterTesting.h"

#include "Defaults.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The settings key whose value is the map of signature to last send time.
const QString sentKey = QStringLiteral("VeskKitErrorsSent");
// All stored times are measured from this instant through ago().
const QDateTime fixedNow = QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);

class SentFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorReporter::setClockForTesting([] { return fixedNow; });
    }
    void TearDown() override { ErrorReporter::setClockForTesting({}); }

    ScopedXdgHome home;
};

// Returns the time ms milliseconds before fixedNow; a negative ms gives a time in the future.
QVariant ago(qint64 ms)
{
    return fixedNow.addMSecs(-ms);
}

}  // namespace

TEST_F(SentFilter, SendsOncePerSignatureWithin86400Seconds)
{
    const QString sig = QStringLiteral("PellVesk/TunnelManager:231|NSPOSIXErrorDomain|2");
    const QString other = QStringLiteral("PellVesk/TunnelManager:419|NSPOSIXErrorDomain|2");
    // The window is half-open: an entry stored exactly 86,400,000 ms ago sends again, while one
    // stored 86,399,999 ms ago does not. A value that is not a map, or a map holding a non-date,
    // is replaced by a map with the new signature only.
    const struct {
        const char* what;
        QVariant stored;  // invalid: nothing stored
        bool sends;
        QVariantMap afterwards;
    } cases[] = {
        {"nothing stored", {}, true, {{sig, fixedNow}}},
        {"sent exactly 86,400 s ago", QVariantMap{{sig, ago(86'400'000)}}, true, {{sig, fixedNow}}},
        {"sent just under 86,400 s ago", QVariantMap{{sig, ago(86'399'999)}}, false, {{sig, ago(86'399'999)}}},
        {"dated in the future", QVariantMap{{sig, ago(-3'600'000)}}, false, {{sig, ago(-3'600'000)}}},
        // a hit writes nothing, so the stale entry stays
        {"hit beside a stale entry",
         QVariantMap{{sig, ago(10'000)}, {other, ago(90'000'000)}},
         false,
         {{sig, ago(10'000)}, {other, ago(90'000'000)}}},
        {"stale entries pruned on write", QVariantMap{{other, ago(90'000'000)}}, true, {{sig, fixedNow}}},
        {"recent entries kept on write", QVariantMap{{other, ago(1000)}}, true, {{sig, fixedNow}, {other, ago(1000)}}},
        {"one value not a date",
         QVariantMap{{other, ago(1000)}, {QStringLiteral("x"), QStringLiteral("text")}},
         true,
         {{sig, fixedNow}}},
        {"not a dictionary", QStringLiteral("text"), true, {{sig, fixedNow}}},
    };
    for (const auto& c : cases) {
        Defaults& defaults = Defaults::standard();
        defaults.setValue(sentKey, c.stored);
        EXPECT_EQ(ErrorReporterTesting::shouldSend(sig), c.sends) << c.what;
        EXPECT_EQ(defaults.dictionaryValue(sentKey).value_or(QVariantMap()), c.afterwards) << c.what;
        // what the next run reads from the file
        Defaults nextRun(defaults.filePath());
        EXPECT_EQ(nextRun.dictionaryValue(sentKey).value_or(QVariantMap()), c.afterwards) << c.what;
    }
}

// Two threads each record 40 distinct signatures at the same time. Expecting 80 entries means no
// concurrent read-modify-write may drop another's entry.
TEST_F(SentFilter, ReportsOnSeveralThreadsAtOnceKeepEveryEntry)
{
    constexpr int perThread = 40;
    // Signatures such as "F:a|D|0" differ by thread and index, so every call is a first send and
    // is written.
    auto send = [](char thread) {
        for (int i = 0; i < perThread; ++i)
            ErrorReporterTesting::shouldSend(QStringLiteral("F:%1|D|%2").arg(QLatin1Char(thread)).arg(i));
    };
    std::thread a(send, 'a');
    std::thread b(send, 'b');
    a.join();
    b.join();
    EXPECT_EQ(Defaults::standard().dictionaryValue(sentKey).value_or(QVariantMap()).size(), 2 * perThread);
}
