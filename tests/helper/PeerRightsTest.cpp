#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

// The daemon reaches a user's file with that user's own rights: whatever the
// path leads through (a folder of root's or of another account, a folder
// swapped for a link while it is checked), it opens nothing the user could
// not open, and its answer tells nothing of what lies where the user cannot
// look.
namespace {

constexpr uid_t nobody = 65534;
constexpr uid_t otherAccount = 4242;  // an account nobody has: the kernel does not mind

std::string request(const std::string& action, const std::string& path)
{
    return R"({"command":")" + action + R"(","configPath":")" + path + "\"}\n";
}

std::string refused(const std::string& reason)
{
    return "{\"success\":false,\"error\":\"Config file not allowed: " + reason + "\"}\n";
}

class PeerRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the daemon's rights against a user's are what is tested";
        if (::access("/usr/bin/bash", X_OK) != 0)
            GTEST_SKIP() << "needs /usr/bin/bash";
        writeScript(dir / "wg-quick", "echo \"$1\" >> '" + started() + "'\nexit 0");
    }
    std::string started() const { return dir / "started"; }
    std::vector<std::string> arguments() const
    {
        return {"--bash=/usr/bin/bash", "--wg-quick=" + (dir / "wg-quick"), "--allow-uid=" + std::to_string(nobody)};
    }

    void makeFolder(const std::string& path, uid_t owner, mode_t mode) const
    {
        ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    void makeConfig(const std::string& path, uid_t owner) const
    {
        writeFile(path, "[Interface]\n", 0600);
        ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    }

    TempDir dir;
};

}  // namespace

TEST_F(PeerRights, WhatTheUserCannotReachIsAnsweredAsMissing)
{
    makeFolder(dir / "roots", 0, 0700);
    makeConfig(dir / "roots/root.conf", 0);
    makeConfig(dir / "roots/users.conf", nobody);  // the user's own file, behind root's door
    makeFolder(dir / "others", otherAccount, 0700);
    makeConfig(dir / "others/office.conf", otherAccount);
    const std::string paths[] = {
        dir / "roots/root.conf",    dir / "roots/users.conf",   dir / "roots/absent.conf",
        dir / "others/office.conf", dir / "others/absent.conf", dir / "absent.conf",
    };
    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    for (const std::string& path : paths) {
        for (const char* action : {"up", "down"}) {
            SCOPED_TRACE(path + ", " + action);
            EXPECT_EQ(exchangeAs(nobody, daemon.socketPath(), request(action, path)).received,
                      refused("does not exist"));
        }
    }
    EXPECT_FALSE(exists(started())) << "wg-quick was started";
}

// The user swaps a folder of its own for a link to root's, again and again,
// while asking for a file in it: the check may see the one and the open the
// other. Root's file and a device only root may open must never be opened.
TEST_F(PeerRights, AFolderSwappedForALinkOpensNothingOfRoots)
{
    makeFolder(dir / "user", nobody, 0755);
    makeFolder(dir / "user/box", nobody, 0755);
    makeConfig(dir / "user/box/office.conf", nobody);
    makeFolder(dir / "roots", 0, 0700);
    makeConfig(dir / "roots/office.conf", 0);
    makeFolder(dir / "devices", 0, 0755);
    // A character device that only root may open (the null device's numbers).
    if (::mknod((dir / "devices/office.conf").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here";

    TestDaemon daemon(dir, arguments());
    ASSERT_TRUE(daemon.started());
    for (const char* target : {"roots", "devices"}) {
        SCOPED_TRACE(target);
        const std::string rootsFile = dir / (std::string(target) + "/office.conf");
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, rootsFile.c_str(), IN_OPEN), 0);
        ::unlink((dir / "user/swap").c_str());
        ASSERT_EQ(::symlink((dir / target).c_str(), (dir / "user/swap").c_str()), 0);

        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            const std::string box = dir / "user/box";
            const std::string swap = dir / "user/swap";
            while (!stop)
                ::renameat2(AT_FDCWD, box.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        });
        int taken = 0;
        for (int round = 0; round < 150; ++round) {
            const std::string answer =
                exchangeAs(nobody, daemon.socketPath(), request("up", dir / "user/box/office.conf")).received;
            // What the user may see for itself: a device where its folder
            // was, a file that changed between the look and the open, or
            // one it saw but may not open (root's folder came between).
            const std::string answers[] = {refused("does not exist"), refused("not a regular file"),
                                           refused("changed while it was checked"), refused("cannot be read")};
            if (answer == "{\"success\":true,\"exitCode\":0}\n")
                ++taken;
            else
                EXPECT_NE(std::find(std::begin(answers), std::end(answers), answer), std::end(answers)) << answer;
        }
        stop = true;
        swapper.join();

        char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        EXPECT_LE(n, 0) << "root's " << target << " file was opened";
        ::close(watch);
        // The user's own file was reached between the swaps.
        EXPECT_GT(taken, 0);
        // The user's folder back in its place, the link beside it.
        struct stat box {};
        ASSERT_EQ(::lstat((dir / "user/box").c_str(), &box), 0);
        if (S_ISLNK(box.st_mode)) {
            ASSERT_EQ(::renameat2(AT_FDCWD, (dir / "user/box").c_str(), AT_FDCWD, (dir / "user/swap").c_str(),
                                  RENAME_EXCHANGE),
                      0);
        }
    }
}
