#pragma once

// Files that a reader of the user's folders must survive: a named pipe nobody
// writes to, a link to an endless device, deep nesting, a huge file.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace hostile {

inline bool makePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool linkToDevZero(const QString& path)
{
    return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// depth arrays inside each other: "[[…]]".
inline QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// A file of `size` bytes without writing them (sparse).
inline bool makeSizedFile(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(size);
}

// While it lives, a blocked reader of the pipe at path is let go once the
// deadline has passed: it opens the pipe for writing and closes it again, so
// the reader sees an empty file. A test with this guard fails by time-out
// (fired()) instead of hanging when the code under test waits for a writer.
class PipeWatchdog {
public:
    PipeWatchdog(const QString& path, std::chrono::milliseconds deadline)
        : m_path(QFile::encodeName(path).toStdString())
        , m_thread([this, deadline] { run(deadline); })
    {}
    ~PipeWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    bool fired() const { return m_fired; }

private:
    void run(std::chrono::milliseconds deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wake.wait_for(lock, deadline, [this] { return m_stop; }))
            return;
        while (!m_stop) {
            // Succeeds only while someone has the pipe open for reading.
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_fired = true;
                ::close(fd);
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
        }
    }

    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

}  // namespace hostile
