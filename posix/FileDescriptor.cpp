/*
 * Closes the owned descriptor once, then marks it as none (-1), so later calls, the destructor's
 * among them, do nothing.
 */
#include "FileDescriptor.h"

#include <unistd.h>

void FileDescriptor::close() noexcept
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
