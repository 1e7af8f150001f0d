/*
 * Table-driven tests for StatusMerge::merged, which takes the current rows and one helper status
 * answer and returns the new rows. Each case gives the rows, the answer, optional known names,
 * held ids and the expected rows, which are compared field by field. A live row with a handshake
 * less than 180 s old is connected; an older handshake or a zero one means no connectivity. A live
 * managed row without figures is disconnected with zero counters. Switching or held rows are left
 * alone, a live name without a row is appended once as a foreign row, and a foreign row that is no
 * longer live is dropped.
 */
#include "StatusMerge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A fixed clock passed to merged, so every handshake age is exact.
constexpr qint64 now = 1'700'000'000;

// A configured row with a path under "/configs/" and a fixed address; by default it is inactive
// and disconnected.
Tunnel managed(const char* id, bool active = false, ConnectionStatus status = ConnectionStatus::disconnected,
               qint64 rx = 0, qint64 tx = 0)
{
    Tunnel row;
    row.id = QString::fromUtf8(id);
    row.configPath = QStringLiteral("/configs/") + row.id + QStringLiteral(".conf");
    row.localAddress = QStringLiteral("10.0.0.2");
    row.isManaged = true;
    row.isActive = active;
    row.connectionStatus = status;
    row.rxBytes = rx;
    row.txBytes = tx;
    return row;
}

// A row with no path or address, not managed and always active, as merged appends one for a live
// name.
Tunnel foreign(const char* id, ConnectionStatus status = ConnectionStatus::noConnectivity, qint64 rx = 0, qint64 tx = 0)
{
    Tunnel row;
    row.id = QString::fromUtf8(id);
    row.isActive = true;
    row.connectionStatus = status;
    row.rxBytes = rx;
    row.txBytes = tx;
    return row;
}

// Takes the row by value and returns a copy with the switching flag set.
Tunnel toggling(Tunnel row)
{
    row.isToggling = true;
    return row;
}

// The helper's answer: the live names, and the figures of those that have them.
HelperResponse answer(std::vector<std::string> live, std::map<std::string, TunnelStatus> figures = {})
{
    HelperResponse response;
    response.success = true;
    response.activeTunnels = std::move(live);
    // With no figures, tunnelStatus stays unset rather than empty, and that is the "without
    // figures" case.
    if (!figures.empty())
        response.tunnelStatus = std::move(figures);
    return response;
}

// A handshake age seconds before now; a negative age puts it in the future. The default counters
// are 100 received and 200 sent.
TunnelStatus handshakeAgo(qint64 age, qint64 rx = 100, qint64 tx = 200)
{
    return TunnelStatus{now - age, rx, tx};
}

using C = ConnectionStatus;

struct MergeCase {
    const char* name;
    QList<Tunnel> rows;
    HelperResponse answer;
    // Empty braces mean nullopt; the managed rows' ids then serve as the known names.
    std::optional<QSet<QString>> knownNames;
    // Ids of rows written back since the answer was asked for; merged keeps those rows as they
    // are.
    QSet<QString> held;
    QList<Tunnel> expected;
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, RewritesTheRowsFromTheAnswer)
{
    const MergeCase& c = GetParam();
    // now is passed in, so the 180 s boundary is tested without a real clock.
    const QList<Tunnel> merged = StatusMerge::merged(c.rows, c.answer, c.knownNames, now, c.held);
    ASSERT_EQ(merged.size(), c.expected.size());
    for (qsizetype i = 0; i < merged.size(); ++i) {
        const Tunnel& got = merged[i];
        const Tunnel& want = c.expected[i];
        EXPECT_EQ(got.id, want.id) << i;
        EXPECT_EQ(got.configPath, want.configPath) << i;
        EXPECT_EQ(got.localAddress, want.localAddress) << i;
        EXPECT_EQ(got.isManaged, want.isManaged) << i;
        EXPECT_EQ(got.isActive, want.isActive) << i;
        EXPECT_EQ(got.isToggling, want.isToggling) << i;
        EXPECT_EQ(static_cast<int>(got.connectionStatus), static_cast<int>(want.connectionStatus)) << i;
        EXPECT_EQ(got.rxBytes, want.rxBytes) << i;
        EXPECT_EQ(got.txBytes, want.txBytes) << i;
    }
}

// The failure case has no lists at all: "office" goes down, and the foreign "legacy" is dropped
// like any row that is no longer live.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        MergeCase{"liveWithARecentHandshake",
                  {managed("office")},
                  answer({"office"}, {{"office", handshakeAgo(10)}}),
                  {},
                  {},
                  {managed("office", true, C::connected, 100, 200)}},
        MergeCase{"handshake179SecondsOld",
                  {managed("office")},
                  answer({"office"}, {{"office", handshakeAgo(179)}}),
                  {},
                  {},
                  {managed("office", true, C::connected, 100, 200)}},
        MergeCase{"handshake180SecondsOld",
                  {managed("office")},
                  answer({"office"}, {{"office", handshakeAgo(180)}}),
                  {},
                  {},
                  {managed("office", true, C::noConnectivity, 100, 200)}},
        MergeCase{"neverAHandshake",
                  {managed("office")},
                  answer({"office"}, {{"office", TunnelStatus{0, 5, 6}}}),
                  {},
                  {},
                  {managed("office", true, C::noConnectivity, 5, 6)}},
        MergeCase{"handshakeInTheFuture",
                  {managed("office")},
                  answer({"office"}, {{"office", handshakeAgo(-30)}}),
                  {},
                  {},
                  {managed("office", true, C::connected, 100, 200)}},
        MergeCase{"liveWithoutFigures",
                  {managed("office", false, C::connected, 9, 9)},
                  answer({"office"}),
                  {},
                  {},
                  {managed("office", true, C::disconnected, 0, 0)}},
        MergeCase{"goneDownLosesItsFigures",
                  {managed("office", true, C::connected, 9, 9)},
                  answer({}),
                  {},
                  {},
                  {managed("office", false, C::disconnected, 0, 0)}},
        MergeCase{"anAnswerWithoutListsMeansNothingIsLive",
                  {managed("office", true, C::connected, 9, 9), foreign("legacy")},
                  HelperResponse::failure("x"),
                  {},
                  {},
                  {managed("office", false, C::disconnected, 0, 0)}},
        MergeCase{"aRowBeingSwitchedIsLeftAlone",
                  {toggling(managed("office", true, C::connected, 9, 9))},
                  answer({}),
                  {},
                  {},
                  {toggling(managed("office", true, C::connected, 9, 9))}},
        MergeCase{"aRowWrittenBackSinceTheAskingIsLeftAlone",
                  {managed("office", true, C::connected, 9, 9)},
                  answer({}),
                  {},
                  {"office"},
                  {managed("office", true, C::connected, 9, 9)}},
        MergeCase{"aLiveNameWithoutRowIsAppended",
                  {managed("office")},
                  answer({"legacy"}, {{"legacy", handshakeAgo(5, 7, 8)}}),
                  {},
                  {},
                  {managed("office"), foreign("legacy", C::connected, 7, 8)}},
        MergeCase{"anAppendedRowWithoutFiguresHasNoConnectivity",
                  {},
                  answer({"legacy"}),
                  {},
                  {},
                  {foreign("legacy", C::noConnectivity, 0, 0)}},
        MergeCase{"aForeignRowNoLongerLiveIsDropped",
                  {managed("office"), foreign("legacy")},
                  answer({}),
                  {},
                  {},
                  {managed("office")}},
        MergeCase{"aForeignRowStillLiveIsUpdatedNotDoubled",
                  {foreign("legacy")},
                  answer({"legacy"}, {{"legacy", handshakeAgo(5, 7, 8)}}),
                  {},
                  {},
                  {foreign("legacy", C::connected, 7, 8)}},
        MergeCase{"aNameListedTwiceIsOneRow", {}, answer({"legacy", "legacy"}), {}, {}, {foreign("legacy")}},
        MergeCase{
            "knownNamesGetNoRow", {}, answer({"office", "legacy"}), QSet<QString>{"office"}, {}, {foreign("legacy")}},
        MergeCase{"withoutKnownNamesTheManagedRowsCount",
                  {managed("office")},
                  answer({"office", "legacy"}),
                  {},
                  {},
                  {managed("office", true, C::disconnected), foreign("legacy")}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
