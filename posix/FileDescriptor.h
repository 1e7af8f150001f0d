#pragma once

// Owns one descriptor and closes it when it goes, so that no early return
// can leak it; -1 stands for none.
//
//     FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//     if (file.fd() < 0)
//         return errno;
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd)
    {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int fd() const { return m_fd; }
    // Closes it before the object goes (a peer waiting for the end of the
    // stream); the destructor then closes nothing.
    void close() noexcept;

private:
    int m_fd;
};
