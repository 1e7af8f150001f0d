#include "ErrorReporter.h"

#include "ErrorReporterState.h"

#include "CallStack.h"
#include "Paths.h"
#include "PrivateFolder.h"

#include <QMutexLocker>

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <exception>

namespace {

// Where the pending exception file goes, made at start(): the terminate
// handler must not take the state's lock, which the failing thread may hold.
struct ExceptionFile {
    QString dataHome;
    QString name;
    // The one made before: none is ever freed, since a terminate handler on
    // another thread may still be reading it, and each stays in reach.
    const ExceptionFile* earlier = nullptr;
};
std::atomic<const ExceptionFile*> exceptionFile{nullptr};
// The newest one made, current or not; set under the state's lock.
const ExceptionFile* lastMadeExceptionFile = nullptr;
const QStringList supportFolder{QStringLiteral("quenlaris"), QStringLiteral("Support")};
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

QString exceptionFileName(const QString& productCode)
{
    return productCode + QStringLiteral("-exception.txt");
}

}  // namespace

void ErrorReporter::prepareExceptionCapture()
{
    State& state = State::shared();
    {
        QMutexLocker locker(&state.lock);
        const ExceptionFile* file = nullptr;
        if (state.configuration && !state.configuration->productCode.isEmpty()) {
            file = new ExceptionFile{Paths::dataHome(), exceptionFileName(state.configuration->productCode),
                                     lastMadeExceptionFile};
            lastMadeExceptionFile = file;
        }
        exceptionFile.store(file);
    }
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
    return Paths::dataHome() + QLatin1Char('/') + supportFolder.join(QLatin1Char('/')) + QLatin1Char('/')
           + exceptionFileName(productCode);
}

QString ErrorReporter::crashReportFolder()
{
    return Paths::stateHome() + QStringLiteral("/PellVesk/DiagnosticReports");
}

void ErrorReporter::recordException(const UncaughtException& exception)
{
    const ExceptionFile* file = exceptionFile.load();
    if (!file)
        return;
    QStringList lines{exception.name + QStringLiteral(": ") + exception.reason};
    for (const QString& frame : exception.callStackSymbols)
        lines.append(demangleFrame(frame));
    const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();

    // The support desk's private folder; failures are ignored, the process
    // is about to end either way.
    PrivateFolder folder = PrivateFolder::open(file->dataHome, supportFolder);
    if (folder.isOpen())
        folder.writeFile(file->name, text, 0600);
}
