/*
 * Runs a child process on a shared background thread and hands its result back to a coroutine. run
 * packs the program, arguments, environment and an OutputCollector into a shared Run record,
 * queues startChild onto the thread's context object and then awaits the promise's future. On that
 * thread the QProcess feeds every output chunk to the collector. Either finished or a failure to
 * start delivers the result, and the Run's delivered flag keeps the promise from being finished
 * twice.
 */
#include "Shell.h"

#include "ErrorReportSites.h"
#include "ErrorReporter/ErrorReporter.h"
#include "OutputCollector.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMetaObject>
#include <QProcess>
#include <QPromise>
#include <QThread>

#include <memory>

namespace {

// Children are started and watched on a thread of their own, so that their
// output and their end are handled while the caller's thread does other work.
QObject* processThreadContext()
{
    // Built once, on first use, by a static initializer; the thread and its object are never
    // deleted, so they last for the whole program.
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("pv-shell"));
        thread->start();
        auto* object = new QObject;
        // The context object belongs to the worker thread, so calls queued on it run there.
        object->moveToThread(thread);
        return object;
    }();
    return context;
}

struct Run {
    QString program;
    QStringList arguments;
    std::optional<Shell::Environment> environment;
    std::shared_ptr<Shell::OutputCollector> collector;
    QPromise<Shell::Result> promise;
    // deliver ignores every call after the first, so the promise gets one result and one finish.
    bool delivered = false;

    void deliver(Shell::Result result)
    {
        if (delivered)
            return;
        delivered = true;
        promise.addResult(std::move(result));
        promise.finish();
    }
};

// Runs on the process thread.
void startChild(const std::shared_ptr<Run>& run)
{
    auto* process = new QProcess;
    process->setProgram(run->program);
    process->setArguments(run->arguments);
    if (run->environment) {
        // An empty QProcessEnvironment filled only from the map, so the child gets exactly these
        // variables and inherits none.
        QProcessEnvironment environment;
        for (auto it = run->environment->cbegin(); it != run->environment->cend(); ++it)
            environment.insert(it.key(), it.value());
        process->setProcessEnvironment(environment);
    }
    // Standard error is merged into standard output, so the collector sees both streams in one
    // order.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);

    // The process is the context of each connection, which ties the connections to its lifetime,
    // and each lambda holds the Run by shared pointer, which keeps the Run alive while the process
    // exists.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process, run] { run->collector->append(process->readAllStandardOutput()); });
    QObject::connect(process, &QProcess::finished, process, [process, run](int exitCode, QProcess::ExitStatus) {
        run->collector->append(process->readAllStandardOutput());
        // For a child ended by a signal QProcess reports the signal number here.
        run->deliver({exitCode, run->collector->text()});
        // deleteLater lets the signal handler return before the process object goes away.
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, run](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;  // a crash still ends in finished()
        const QString reason = process->errorString();
        ErrorReporter::report(ReportedError::app(QStringLiteral("QProcess.ProcessError"), error, reason),
                              QStringLiteral("Programm starten"), ErrorReportSites::runProgram.fileName(),
                              ErrorReportSites::runProgram.line, ErrorReportSites::runProgram.functionName());
        // A start failure gives exit status −1, with the error string standing in for the output.
        run->deliver({-1, reason});
        process->deleteLater();
    });
    process->start();
}

}  // namespace

QCoro::Task<Shell::Result> Shell::run(QString program, QStringList arguments, std::optional<Environment> environment,
                                      LineCallback onLine)
{
    auto run = std::make_shared<Run>();
    run->program = std::move(program);
    run->arguments = std::move(arguments);
    run->environment = std::move(environment);
    run->collector = std::make_shared<OutputCollector>(std::move(onLine));
    run->promise.start();
    QFuture<Result> future = run->promise.future();

    // Queued to the context object, so the child is created and started on the process thread.
    QMetaObject::invokeMethod(
        processThreadContext(), [run] { startChild(run); }, Qt::QueuedConnection);

    // Suspends the coroutine until deliver finishes the promise.
    co_await future;
    co_return future.result();
}
