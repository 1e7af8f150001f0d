#pragma once

#include <QString>

// The lock a swap holds for its whole run (the swap script takes it with
// flock on SwapScript::lockFileName() beside the work folders). Whoever else
// would touch what a swap works on (the start's repair) takes it without
// waiting and leaves everything alone while another holds it.
//
//     const SwapLock lock = SwapLock::tryTake();
//     if (!lock.held())
//         return;  // a swap runs
class SwapLock {
public:
    // Takes the lock in the user's own work-folder parent, made where
    // missing; not held when another holds it or the file cannot be opened.
    static SwapLock tryTake();
    // The same with the lock file at `path`.
    static SwapLock tryTake(const QString& path);
    // The lock file's path.
    static QString path();

    SwapLock(SwapLock&& other) noexcept;
    SwapLock& operator=(SwapLock&&) = delete;
    SwapLock(const SwapLock&) = delete;
    SwapLock& operator=(const SwapLock&) = delete;
    ~SwapLock();

    bool held() const { return m_fd >= 0; }

private:
    explicit SwapLock(int fd)
        : m_fd(fd)
    {}

    int m_fd = -1;
};
