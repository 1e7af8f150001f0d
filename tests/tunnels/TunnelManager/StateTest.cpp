/*
 * Tests reading and writing the stored state file, which holds the active tunnel ids and
 * startAtLogin, and tests the free function sortTunnels. An unusable file is reported once through
 * the fixture's reports(), with a fixed context and location, and stays on disk until the next
 * save replaces it. Saves write activeTunnels before startAtLogin and list the active rows in list
 * order. They keep an existing file's mode and leave no other entries in the folder.
 */
#include "ManagerFixture.h"
#include "TunnelManagerTestAccess.h"

namespace {

class StoredState : public ManagerFixture {};

TEST_F(StoredState, NoFileGivesDefaultsSilently)
{
    TunnelManager& m = start();
    EXPECT_FALSE(m.startAtLogin());
    EXPECT_EQ(storedState(), AppState::defaultState());
    settle();
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(helper.count(HelperRequest::Command::up), 0u);  // nothing to restore
    // Reading defaults from a missing file writes nothing back.
    EXPECT_FALSE(QFile::exists(stateFile()));                 // and nothing written
}

// One unusable file content; name becomes the suffix of the test name.
struct BadState {
    const char* name;
    QByteArray content;
};

class UnusableState : public StoredState, public ::testing::WithParamInterface<BadState> {};

TEST_P(UnusableState, IsReportedOnceAndReplacedByDefaults)
{
    writeFile(stateFile(), GetParam().content);
    // start(false) keeps the helper out, so only the state loading is tested.
    TunnelManager& m = start(false);
    EXPECT_FALSE(m.startAtLogin());
    const auto calls = reports();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, QStringLiteral("Zustand laden"));
    EXPECT_EQ(calls[0].file, QStringLiteral("PellVesk/TunnelManager"));
    EXPECT_EQ(calls[0].line, 454);
    EXPECT_EQ(calls[0].function, QStringLiteral("readState()"));
    // The bad file stays until the next save.
    EXPECT_EQ(readFile(stateFile()), GetParam().content);
}

// Each case is empty, not JSON, not an object, or missing or mistyping one of the two members.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableState,
    ::testing::Values(BadState{"empty", ""}, BadState{"notJson", "activeTunnels"}, BadState{"array", "[]"},
                      BadState{"missingStartAtLogin", R"({"activeTunnels":[]})"},
                      BadState{"missingActiveTunnels", R"({"startAtLogin":true})"},
                      BadState{"startAtLoginNotBool", R"({"activeTunnels":[],"startAtLogin":1})"},
                      BadState{"activeTunnelsNotStrings", R"({"activeTunnels":[1],"startAtLogin":true})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoredState, ExtraMemberIsIgnoredAndDroppedAtTheNextSave)
{
    // The unknown "version" member and the order of the members do not stop the file from loading.
    writeFile(stateFile(), R"({"startAtLogin":true,"version":3,"activeTunnels":["home"]})");
    TunnelManager& m = start(false);
    EXPECT_TRUE(m.startAtLogin());
    EXPECT_EQ(storedState().activeTunnels, QStringList{"home"});
    EXPECT_TRUE(reports().empty());
    saveState(m);
    // start(false) loads no rows, so the saved list is empty although the file named "home";
    // startAtLogin stays true.
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":true})");
}

TEST_F(StoredState, SaveListsActiveRowsInListOrderUnmanagedOnesIncluded)
{
    addConfig("beta");
    addConfig("alpha");
    addConfig("gamma");
    // The live order does not matter. "legacy", which has no configuration, still counts as an
    // active row.
    helper.setLive({"gamma", "legacy", "alpha"});
    TunnelManager& m = startSettled();
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    ASSERT_EQ(ids(), (QStringList{"alpha", "beta", "gamma", "legacy"}));
    saveState(m);
    // The sorted rows "alpha" and "gamma" come first, then the appended foreign "legacy".
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":["alpha","gamma","legacy"],"startAtLogin":false})");

    helper.setLive({});
    QCoro::waitFor(TunnelManagerTestAccess::refreshStatus(m));
    saveState(m);
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
}

TEST_F(StoredState, SaveReplacesTheFileWholeAndLeavesNoTemporaryFiles)
{
    writeFile(stateFile(), R"({"activeTunnels":["old"],"startAtLogin":false})", 0640);
    TunnelManager& m = start(false);
    saveState(m);
    EXPECT_EQ(readFile(stateFile()), R"({"activeTunnels":[],"startAtLogin":false})");
    EXPECT_EQ(modeOf(stateFile()), 0640u);  // an existing file keeps its mode
    // Hidden entries are listed too, so any temporary file left by the save would show up here.
    const QStringList entries =
        QDir(xdg.dataHome() + "/PellVesk").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(entries, (QStringList{"configs", "state.json"}));
}

// A row with only its id set, enough for sorting.
Tunnel named(const char* id)
{
    Tunnel t;
    t.id = QString::fromUtf8(id);
    return t;
}

TEST(SortTunnels, IgnoresCaseAndKeepsTheOrderOfEqualIds)
{
    QList<Tunnel> rows{named("beta"), named("Alpha"), named("gamma")};
    // The sort ignores case, so "Alpha" comes before "beta".
    sortTunnels(rows);
    EXPECT_EQ(rows[0].id, "Alpha");
    EXPECT_EQ(rows[1].id, "beta");
    EXPECT_EQ(rows[2].id, "gamma");

    Tunnel lower = named("vpn");
    lower.configPath = "first";
    Tunnel upper = named("VPN");
    upper.configPath = "second";
    // "vpn" and "VPN" compare equal, so each keeps its input order, told apart here by configPath.
    QList<Tunnel> same{lower, named("a"), upper};
    sortTunnels(same);
    EXPECT_EQ(same[0].id, "a");
    EXPECT_EQ(same[1].configPath, "first");
    EXPECT_EQ(same[2].configPath, "second");

    QList<Tunnel> reversed{upper, lower};
    sortTunnels(reversed);
    // Reversed input stays reversed: the sort is stable.
    EXPECT_EQ(reversed[0].configPath, "second");
}

}  // namespace
