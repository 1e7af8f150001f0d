#include "ReportUploader.h"

#include "CrashWriter.h"
#include "ServiceClient.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

ReportUploader& ReportUploader::shared()
{
    static ReportUploader* uploader = new ReportUploader;  // outlives every static destructor
    return *uploader;
}

void ReportUploader::start()
{
    QMutexLocker locker(&m_lock);
    if (m_thread && m_thread->isRunning())
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;

    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("ErrorReporter"));
    auto* context = new QObject;
    context->moveToThread(thread);
    QObject::connect(
        thread, &QThread::started, context, [] { CrashWriter::prepareThread(); }, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, context, &QObject::deleteLater);
    m_thread = thread;
    m_context = context;
    thread->start(QThread::LowPriority);

    // At quit, before the application object and its threads' objects go.
    static QPointer<QCoreApplication> watched;
    if (watched != application) {
        watched = application;
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [] { shared().stop(); });
        qAddPostRoutine([] { shared().stop(); });
    }
}

void ReportUploader::run(std::function<void()> work)
{
    QMutexLocker locker(&m_lock);
    if (!m_thread || !m_thread->isRunning() || !m_context)
        return;
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

bool ReportUploader::isRunning()
{
    QMutexLocker locker(&m_lock);
    return m_thread && m_thread->isRunning();
}

void ReportUploader::stop(int boundMs)
{
    QThread* thread = nullptr;
    {
        QMutexLocker locker(&m_lock);
        thread = m_thread;
        m_thread = nullptr;
        m_context = nullptr;
    }
    if (!thread)
        return;
    thread->quit();
    if (thread->wait(boundMs))
        delete thread;
    // Otherwise the thread is stuck outside its event loop (a blocking call):
    // it is left to the end of the process, never destroyed while it runs.
}

QCoro::Task<bool> ReportUploader::send(QUrl server, nlohmann::json body)
{
    const ServiceClient service(server);
    auto request = service.post(QStringLiteral("api/errors"), std::move(body));
    try {
        co_await request;
    } catch (...) {
        // No retry, no log, no message: the reporter's failures reach nobody.
        co_return false;
    }
    co_return true;
}
