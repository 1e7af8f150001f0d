#include "ErrorReporter.h"

#include <mutex>

namespace {

struct ReporterState {
    std::mutex lock;
    bool started = false;
    std::function<void(const ErrorReporter::Call&)> observer;
};

ReporterState& state()
{
    static ReporterState s;
    return s;
}

}  // namespace

void ErrorReporter::report(const ReportedError& error, const QString& context, const QString& file, int line,
                           const QString& function)
{
    std::function<void(const Call&)> observer;
    bool started = false;
    {
        std::lock_guard guard(state().lock);
        observer = state().observer;
        started = state().started;
    }
    if (observer)
        observer(Call{error, context, file, line, function});
    if (!started)
        return;  // reports made before start() are dropped
}

bool ErrorReporter::isStarted()
{
    std::lock_guard guard(state().lock);
    return state().started;
}

void ErrorReporter::setObserverForTesting(std::function<void(const Call&)> observer)
{
    std::lock_guard guard(state().lock);
    state().observer = std::move(observer);
}
