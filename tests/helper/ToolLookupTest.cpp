/*
 * Tests tool lookup and the parsing of --allow-uid arguments. findExecutable returns the first
 * candidate that exists and is neither group- nor other-writable, skips one owned by another user,
 * and otherwise returns the bare fallback name. directoryOf and wgQuickSearchPath build the search
 * path for wg-quick. parseAllowUidArgument accepts only the exact --allow-uid=DIGITS form, and
 * parseAllowUidArguments refuses the whole list when any item is bad.
 */
#include "HelperSettings.h"
#include "TempDir.h"
#include "ToolLookup.h"
#include "WgQuickRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ToolLookup, FirstTrustedCandidateElseTheFallback)
{
    TempDir dir;
    writeFile(dir / "group-writable", "", 0775);
    writeFile(dir / "other-writable", "", 0757);
    writeFile(dir / "good", "", 0755);
    writeFile(dir / "later", "", 0755);
    writeFile(dir / "not-executable", "", 0644);
    ASSERT_EQ(::symlink((dir / "good").c_str(), (dir / "link").c_str()), 0);
    // Only root can chown a file to another user, so that case runs only as root.
    if (::geteuid() == 0) {
        writeFile(dir / "foreign", "", 0755);
        ASSERT_EQ(::chown((dir / "foreign").c_str(), 12345, 12345), 0);
        EXPECT_EQ(findExecutable({dir / "foreign", dir / "good"}, "bash"), dir / "good");
    }
    // missing, group-writable and other-writable are passed over, and good wins over later because
    // it comes first.
    EXPECT_EQ(
        findExecutable({dir / "missing", dir / "group-writable", dir / "other-writable", dir / "good", dir / "later"},
                       "bash"),
        dir / "good");
    // Existence is enough otherwise: no test for the execute permission, a symlink counts.
    EXPECT_EQ(findExecutable({dir / "not-executable", dir / "good"}, "bash"), dir / "not-executable");
    // The symlink is accepted even though it leads to good.
    EXPECT_EQ(findExecutable({dir / "link"}, "bash"), dir / "link");
    // When no candidate is acceptable, the fallback name is returned as it is.
    EXPECT_EQ(findExecutable({dir / "missing", dir / "group-writable"}, "wg-quick"), "wg-quick");
    // An empty candidate list also gives the fallback.
    EXPECT_EQ(findExecutable({}, "wg"), "wg");
}

TEST(ToolLookup, FolderAndSearchPathOfWgQuick)
{
    // A bare name has no folder, so it gives "".
    EXPECT_EQ(directoryOf("/opt/homebrew/bin/wg-quick"), "/opt/homebrew/bin");
    EXPECT_EQ(directoryOf("wg-quick"), "");
    // The given folder is put before the fixed list, even when it repeats /usr/bin.
    EXPECT_EQ(wgQuickSearchPath("/usr/bin"), "/usr/bin:/usr/local/bin:/usr/bin:/bin:/sbin:/usr/sbin");
    EXPECT_EQ(wgQuickSearchPath(""), "/usr/local/bin:/usr/bin:/bin:/sbin:/usr/sbin");
}

TEST(ToolLookup, AllowUidArgument)
{
    // Only plain decimal digits directly after "=" are accepted. Empty values, signs, trailing
    // characters, values beyond the accepted range, a space instead of "=", and a different option
    // name all give nullopt.
    const std::pair<std::string, std::optional<uid_t>> cases[] = {
        {"--allow-uid=1000", 1000},
        {"--allow-uid=0", 0},
        {"--allow-uid=", std::nullopt},
        {"--allow-uid=-1", std::nullopt},
        {"--allow-uid=+5", std::nullopt},
        {"--allow-uid=10x", std::nullopt},
        {"--allow-uid=4294967295", std::nullopt},
        {"--allow-uid=99999999999999999999", std::nullopt},
        {"--allow-uid 1000", std::nullopt},
        {"--allowuid=5", std::nullopt},
    };
    for (const auto& [argument, expected] : cases) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(parseAllowUidArgument(argument), expected);
    }
}

TEST(ToolLookup, AllowUidArgumentsOncePerUser)
{
    using Uids = std::vector<uid_t>;
    // An empty list is allowed and gives no uids, which differs from nullopt.
    const std::pair<std::vector<std::string>, std::optional<Uids>> cases[] = {
        {{}, Uids{}},
        {{"--allow-uid=1000"}, Uids{1000}},
        {{"--allow-uid=1000", "--allow-uid=1001"}, Uids{1000, 1001}},
        // A bad one anywhere refuses the whole line: the daemon does not start
        // with fewer users than the installer meant.
        {{"--allow-uid=1000", "--allow-uid=x"}, std::nullopt},
        {{"--allow-uid=1000", "1001"}, std::nullopt},
        {{"--allow-uid=1000 --allow-uid=1001"}, std::nullopt},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(parseAllowUidArguments(arguments), expected);
    }
}
