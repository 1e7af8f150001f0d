#include "PrivateConfigCopy.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A daemon stopped with SIGTERM in the middle of an up leaves its private copy
// (with the tunnel's private key) behind; the next start clears such copies and
// nothing else.
TEST(LeftoverCopies, OnlyOurOwnCopyFoldersAreRemoved)
{
    TempDir tmp;
    TempDir elsewhere;
    ASSERT_EQ(::mkdir((tmp / "pellvesk-a1B2c3").c_str(), 0700), 0);
    writeFile(tmp / "pellvesk-a1B2c3/office.conf", "[Interface]\nPrivateKey = x\n", 0600);
    ASSERT_EQ(::mkdir((tmp / "pellvesk-longer1").c_str(), 0700), 0);  // not a name we make
    writeFile(tmp / "pellvesk-longer1/keep.conf", "x");
    writeFile(tmp / "pellvesk-f1le00", "a file, not a folder");
    writeFile(elsewhere / "target.conf", "x");
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (tmp / "pellvesk-l1nk00").c_str()), 0);

    PrivateConfigCopy::removeLeftovers(tmp.path());

    EXPECT_FALSE(exists(tmp / "pellvesk-a1B2c3"));
    EXPECT_TRUE(exists(tmp / "pellvesk-longer1/keep.conf"));
    EXPECT_TRUE(exists(tmp / "pellvesk-f1le00"));
    EXPECT_TRUE(exists(elsewhere / "target.conf"));       // a link is never followed
    PrivateConfigCopy::removeLeftovers(tmp / "missing");  // no folder: nothing happens
}

}  // namespace
