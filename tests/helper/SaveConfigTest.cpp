#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;
const std::string original = "[Interface]\nPrivateKey = abc\nSaveConfig = true\n";
const std::string saved = original + "\n[Peer]\nPublicKey = added at run time\n";

// wg-quick down with "SaveConfig = true" writes the running configuration to
// a new file and moves it over the one it was given (the private copy). The
// test's own lines run first, during the down.
std::string fakeWgQuick(const std::string& duringDown, bool saves)
{
    std::string script = "[ \"$1\" = down ] || exit 0\n" + duringDown + "\n";
    if (saves)
        script += "cat > \"$2.tmp\" <<'END'\n" + saved + "END\nmv \"$2.tmp\" \"$2\"\n";
    return script + "echo '[#] wg showconf' >&2";
}

struct State {
    bool present = false;
    bool link = false;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    std::string bytes;
};

State stateOf(const std::string& path)
{
    State s;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return s;
    s.present = true;
    s.link = S_ISLNK(st.st_mode);
    s.inode = st.st_ino;
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    s.bytes = readFile(path);
    return s;
}

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

class SaveConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        writeScript(dir / "wg-quick", "exit 0");
    }
    std::vector<std::string> tools() const { return {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick")}; }
    // One down with this wg-quick; its answer is the same whatever becomes of
    // the file. The daemon's log.
    std::string downWith(const std::string& script, const std::string& path)
    {
        writeScript(dir / "wg-quick", script);
        TestDaemon daemon(dir, tools());
        EXPECT_TRUE(daemon.started());
        EXPECT_EQ(ask(daemon.socketPath(), R"({"command":"down","configPath":")" + path + R"("})"),
                  R"({"success":true,"error":"[#] wg showconf","exitCode":0})"
                  "\n");
        return daemon.log();
    }

    TempDir dir;
};

}  // namespace

TEST_F(SaveConfig, TheSavedConfigurationReachesTheClientsFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    // The peer (root) owns the test folder: a new file replaces the old one.
    // It does not own "shared": there the file is written in place.
    ASSERT_EQ(::mkdir((dir / "shared").c_str(), 0755), 0);
    ASSERT_EQ(::chown((dir / "shared").c_str(), nobody, nobody), 0);
    for (const std::string& path : {dir / "office.conf", dir / "shared/office.conf"}) {
        SCOPED_TRACE(path);
        writeFile(path, original, 0640);
        const State before = stateOf(path);
        const std::string log = downWith(fakeWgQuick("", true), path);
        const State after = stateOf(path);
        EXPECT_EQ(after.bytes, saved);
        EXPECT_EQ(after.mode, 0640u);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.inode == before.inode, path == dir / "shared/office.conf");
        EXPECT_EQ(log.find("not written back"), std::string::npos) << log;
        // Nothing of ours is left beside it.
        for (const auto& entry : std::filesystem::directory_iterator(path.substr(0, path.rfind('/'))))
            EXPECT_EQ(entry.path().filename().string().find(".office.conf."), std::string::npos) << entry.path();
    }
}

TEST_F(SaveConfig, TheClientsFileIsLeftAloneWhenItIsNoLongerWhatWasRead)
{
    const std::string path = dir / "office.conf";
    struct Case {
        const char* what;
        std::string duringDown;  // shell lines run while wg-quick is down-ing
        bool saves;
        std::string logged;  // empty: no line at all
        std::string bytesAfter;
        bool linkAfter = false;
    };
    const Case cases[] = {
        {"nothing saved", "", false, "", original},
        {"replaced by a link to a copy",
         "cp " + quoted(path) + " " + quoted(path + ".orig") + " && ln -sf " + quoted(path + ".orig") + " "
             + quoted(path),
         true, "it no longer passes the checks", original, true},
        {"replaced by another file with the same bytes",
         "cp " + quoted(path) + " " + quoted(path + ".new") + " && mv " + quoted(path + ".new") + " " + quoted(path),
         true, "it is no longer the file that was read", original},
        {"made group-writable", "chmod g+w " + quoted(path), true, "it no longer passes the checks", original},
        {"edited meanwhile", "echo '# mine' >> " + quoted(path), true, "it changed since it was read",
         original + "# mine\n"},
        // A daemon that is not root cannot even open such a file for writing;
        // root can, and is held back by the mode.
        {"made read-only by its owner", "chmod u-w " + quoted(path), true,
         ::geteuid() == 0 ? "its owner may not write it" : "it no longer passes the checks", original},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        ::unlink((path + ".orig").c_str());
        writeFile(path, original, 0600);
        const std::string log = downWith(fakeWgQuick(c.duringDown, c.saves), path);
        const State after = stateOf(path);
        EXPECT_EQ(after.link, c.linkAfter);
        EXPECT_EQ(after.bytes, c.bytesAfter);
        if (c.linkAfter) {
            EXPECT_EQ(readFile(path + ".orig"), original);
        }
        if (c.logged.empty())
            EXPECT_EQ(log.find("not written back"), std::string::npos) << log;
        else
            EXPECT_NE(log.find("Running configuration not written back to " + path + ": " + c.logged),
                      std::string::npos)
                << log;
        EXPECT_EQ(log.find("PrivateKey"), std::string::npos) << log;
    }
}
