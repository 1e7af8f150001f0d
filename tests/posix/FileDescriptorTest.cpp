/*
 * Tests FileDescriptor, which owns an open descriptor and closes it when destroyed. After an early
 * close() it holds -1 and closes nothing more, so a number the system hands out again stays open
 * for its new owner.
 */
#include "FileDescriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesWhenItGoes)
{
    int fd = -1;
    {
        const FileDescriptor file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        fd = file.fd();
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd));
    // fcntl on a closed descriptor fails with EBADF.
    EXPECT_EQ(errno, EBADF);
}

TEST(FileDescriptor, ClosedEarlyItLeavesTheNumberToItsNextOwner)
{
    FileDescriptor* file = new FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int first = file->fd();
    ASSERT_GE(first, 0);
    file->close();
    EXPECT_EQ(file->fd(), -1);
    EXPECT_FALSE(isOpen(first));
    // The lowest free number comes back: the guard must not close it again.
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(next, first);
    file->close();
    delete file;
    EXPECT_TRUE(isOpen(next));
    ::close(next);
}

}  // namespace
