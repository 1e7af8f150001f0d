// pellvesk-crash-probe: crashes on purpose, for the crash capture's tests.
//
//     pellvesk-crash-probe writer FOLDER segv|abort|overflow|pool-overflow|thread-overflow
//
// installs the crash writer alone with a fixed first line and faults as asked.
//
//     pellvesk-crash-probe run SERVER none|segv|throw|overflow|quit-in-flight
//
// starts as the application does (configuration with SERVER, support manager,
// ErrorReporter::start) with the build tree as its install, waits for the
// crash check ("CHECKED <sent>"; the prompt answers "OK" and prints "PROMPT"
// and its buttons) and then ends as asked: none exits 0; segv, throw (an
// uncaught std::runtime_error in a slot) and overflow crash; quit-in-flight
// reports an error and quits while its upload waits for the server.
//
// Before it faults it prints "FAULT <begin> <end>": the offsets, from the
// executable's load address, of the function the fault happens in.
#include "Async.h"
#include "Bundle.h"
#include "CrashWriter.h"
#include "ErrorReporter/ErrorReporter.h"
#include "KitConfiguration.h"
#include "SecretStore.h"
#include "support/SupportManager.h"
#include "support/SupportWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>
#include <link.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

volatile int* volatile crashProbeTarget = nullptr;
volatile bool crashProbeStop = false;

// The sanitizer builds would catch the faults before they happen (the null
// store) or answer them with a report of their own: the probe's faults reach
// the crash writer's handlers as they do in the program.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:use_sigaltstack=0";
}

// quit-in-flight leaves its upload behind on purpose: the coroutine that waits
// for the answer is never resumed, and its frame stays until the process
// ends. That run alone is not checked for leaks.
bool crashProbeAbandonsItsUpload = false;
extern "C" int __lsan_is_turned_off()
{
    return crashProbeAbandonsItsUpload ? 1 : 0;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void crashProbeFault()
{
    *crashProbeTarget = 42;
}

__attribute__((noinline)) int crashProbeRecurse(int depth)
{
    volatile char pad[512];
    pad[0] = char(depth);
    if (crashProbeStop)
        return pad[0];
    return crashProbeRecurse(depth + 1) + pad[0];
}

namespace {

void printRange(void* function)
{
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (dladdr1(function, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 || !symbol) {
        std::printf("FAULT ? ?\n");
    } else {
        const auto begin =
            reinterpret_cast<std::uintptr_t>(info.dli_saddr) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        std::printf("FAULT %lu %lu\n", static_cast<unsigned long>(begin),
                    static_cast<unsigned long>(begin + symbol->st_size));
    }
    std::fflush(stdout);
}

int writerMode(const char* folder, const char* mode)
{
    CrashWriter::Setup setup;
    setup.folder = QString::fromLocal8Bit(folder);
    setup.processName = QStringLiteral("pellvesk-crash-probe");
    setup.headerLine = R"({"app_version":"9.9","build_version":"99","os_version":"Test OS 1"})";
    if (!CrashWriter::install(setup)) {
        std::fprintf(stderr, "cannot install the crash writer in %s\n", folder);
        return 2;
    }
    if (std::strcmp(mode, "segv") == 0) {
        printRange(reinterpret_cast<void*>(&crashProbeFault));
        crashProbeFault();
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "overflow") == 0) {
        printRange(reinterpret_cast<void*>(&crashProbeRecurse));
        crashProbeRecurse(0);
    } else if (std::strcmp(mode, "pool-overflow") == 0) {
        printRange(reinterpret_cast<void*>(&crashProbeRecurse));
        auto work = [] { return crashProbeRecurse(0); };
        auto task = Async::runBlocking(std::move(work));
        Async::workerPool().waitForDone();
    } else if (std::strcmp(mode, "thread-overflow") == 0) {
        // A thread of nobody's pool: no signal stack of its own.
        std::thread([] { crashProbeRecurse(0); }).join();
    }
    return 3;
}

void endAsAsked(const QString& action)
{
    if (action == QLatin1String("none")) {
        QCoreApplication::exit(0);
    } else if (action == QLatin1String("segv")) {
        printRange(reinterpret_cast<void*>(&crashProbeFault));
        crashProbeFault();
    } else if (action == QLatin1String("throw")) {
        QTimer::singleShot(0, qApp, [] { throw std::runtime_error("probe failure"); });
    } else if (action == QLatin1String("overflow")) {
        printRange(reinterpret_cast<void*>(&crashProbeRecurse));
        crashProbeRecurse(0);
    } else if (action == QLatin1String("quit-in-flight")) {
        crashProbeAbandonsItsUpload = true;
        ErrorReporter::report(ReportedError::posix(5), QStringLiteral("Beenden"), QStringLiteral("Probe/Quit"), 1,
                              QStringLiteral("quit()"));
        QTimer::singleShot(800, qApp, [] { QCoreApplication::exit(0); });
    } else {
        QCoreApplication::exit(64);
    }
}

// The probe keeps no tickets, so it needs no keyring: none answers.
class NoSecretService : public SecretStore {
public:
    bool store(const QString&, const QString&, const QString&) override { return false; }
    Lookup lookup(const QString&, const QString&) override { return {}; }
};

int runMode(const QUrl& server, const QString& action)
{
    ErrorReporter::setPromptAnswerForTesting([](QMessageBox& box) {
        QStringList buttons;
        for (QAbstractButton* button : box.buttons())
            buttons.append(button->text());
        std::printf("PROMPT %s\n", qPrintable(buttons.join(QLatin1Char('|'))));
        std::fflush(stdout);
        return 0;
    });
    ErrorReporter::setCheckObserverForTesting([action](int sent) {
        std::printf("CHECKED %d\n", sent);
        std::fflush(stdout);
        QMetaObject::invokeMethod(
            qApp, [action] { endAsAsked(action); }, Qt::QueuedConnection);
    });
    const KitConfiguration configuration(VeskApp::pell, QStringLiteral("PELL"), server,
                                         KitConfiguration::productionPublicKey());
    NoSecretService secrets;
    SupportManager::Options options;
    options.secrets = &secrets;
    SupportManager support(configuration, options);
    openSupportWindowOnRequest(&support);
    ErrorReporter::start(configuration, support.deskForErrorReports());
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "writer") == 0) {
        QCoreApplication application(argc, argv);
        return writerMode(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) {
        // The build tree is laid out as an install.
        Bundle::setMainFolderForTesting(QStringLiteral(PV_BINARY_DIR));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        const int result = runMode(QUrl(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]));
#if defined(__SANITIZE_ADDRESS__)
        // As in the test programs: while the application still holds what
        // waits on its event loop.
        if (!crashProbeAbandonsItsUpload)
            __lsan_do_leak_check();
#endif
        return result;
    }
    std::fprintf(stderr, "usage: pellvesk-crash-probe writer FOLDER MODE | run SERVER ACTION\n");
    return 64;
}
