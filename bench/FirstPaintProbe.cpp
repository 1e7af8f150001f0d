// Loaded with LD_PRELOAD into a Qt program by startup_paint: it notes the
// moment the program's first window has been painted, writes the time since
// PV_BENCH_T0_NS (CLOCK_MONOTONIC, set by the driver just before it spawned
// the program) and the processor time the program had used by then to the
// file PV_BENCH_RESULT, and ends the program. Nothing of
// the program itself is changed, so PellVesk and the one-label window are
// timed the same way.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long nowNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void finish()
{
    const long long elapsed = nowNs() - std::atoll(std::getenv("PV_BENCH_T0_NS"));
    // All threads' time: work moved off the GUI thread still counts here.
    timespec cpu {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const long long cpuNs = static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec;
    if (FILE* out = std::fopen(std::getenv("PV_BENCH_RESULT"), "w")) {
        std::fprintf(out, "%lld %lld\n", elapsed, cpuNs);
        std::fclose(out);
    }
    std::fflush(nullptr);
    _exit(0);
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            // The paint event starts the frame; the zero timer runs once it and
            // the flush to the window are done.
            QTimer::singleShot(0, finish);
        }
        return false;
    }

private:
    bool m_seen = false;
};

void installProbe()
{
    if (!std::getenv("PV_BENCH_T0_NS") || !std::getenv("PV_BENCH_RESULT"))
        return;
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
