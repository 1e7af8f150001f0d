#include "ErrorReporter.h"

#include "ErrorReporterState.h"

#include "CallStack.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace {

// Set at start(): the terminate handler must not take the state's lock, which
// the failing thread may be holding.
std::atomic<const QString*> exceptionFile{nullptr};
std::atomic<bool> terminating{false};

[[noreturn]] void uncaughtExceptionHandler()
{
    // GCC calls this without unwinding when nothing catches, so the stack
    // still shows the throw.
    if (!terminating.exchange(true) && std::current_exception()) {
        try {
            UncaughtException exception;
            exception.callStackSymbols = callStackSymbols();
            const std::type_info* type = abi::__cxa_current_exception_type();
            exception.name = type ? ReportedError::demangledTypeName(*type) : QStringLiteral("?");
            try {
                std::rethrow_exception(std::current_exception());
            } catch (const std::exception& error) {
                exception.reason = QString::fromUtf8(error.what());
            } catch (...) {
            }
            ErrorReporter::recordException(exception);
        } catch (...) {
        }
    }
    std::abort();
}

}  // namespace

void ErrorReporter::prepareExceptionCapture(const QString& path)
{
    // Never freed: a terminate handler on another thread may be reading the old one.
    exceptionFile.store(new QString(path));
    std::set_terminate(uncaughtExceptionHandler);
}

std::optional<QString> ErrorReporter::exceptionFileURL()
{
    State& state = State::shared();
    QString productCode;
    {
        QMutexLocker locker(&state.lock);
        if (!state.configuration)
            return std::nullopt;
        productCode = state.configuration->productCode;
    }
    return Paths::dataHome() + QStringLiteral("/quenlaris/Support/") + productCode + QStringLiteral("-exception.txt");
}

QString ErrorReporter::crashReportFolder()
{
    return Paths::stateHome() + QStringLiteral("/PellVesk/DiagnosticReports");
}

void ErrorReporter::recordException(const UncaughtException& exception)
{
    const QString* path = exceptionFile.load();
    if (!path || path->isEmpty())
        return;
    QStringList lines{exception.name + QStringLiteral(": ") + exception.reason};
    for (const QString& frame : exception.callStackSymbols)
        lines.append(demangleFrame(frame));
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();

    // Failures are ignored: the process is about to end either way.
    QDir().mkpath(QFileInfo(*path).absolutePath());
    QSaveFile file(*path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}
