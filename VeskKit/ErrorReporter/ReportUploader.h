#pragma once

#include <QCoroTask>
#include <QMutex>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>

class QObject;
class QThread;

// The reporter's one thread for network work: uploads and the crash check run
// there as coroutines, on its own event loop and its own network manager, so
// that no report waits for the GUI thread and the GUI thread never waits for
// the network.
//
// The thread must end before the application object does (a QThread destroyed
// while it runs aborts the process, which would leave a crash report of every
// quit): it stops when the application is about to quit, or at the latest when
// the application object goes, within a bound.
class ReportUploader {
public:
    static ReportUploader& shared();

    // Starts the thread; later calls change nothing while it runs. Needs the
    // application object.
    void start();
    // Calls work on the thread (which starts coroutines there); dropped when
    // the thread does not run.
    void run(std::function<void()> work);
    bool isRunning();
    // Ends the thread's event loop and waits for it, at most `boundMs`. Work
    // still suspended (an upload in flight) is given up.
    void stop(int boundMs = 3000);

    // POST "api/errors" of body to server, on the calling thread's event loop;
    // true when the service took it (any 2xx). Never throws.
    static QCoro::Task<bool> send(QUrl server, nlohmann::json body);

private:
    ReportUploader() = default;

    QMutex m_lock;
    QThread* m_thread = nullptr;
    // Lives in the thread: queued calls to it run there.
    QObject* m_context = nullptr;
};
