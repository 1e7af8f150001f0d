#include "ErrorReporter.h"

#include "ErrorReporterState.h"

#include "Bundle.h"
#include "CallStack.h"
#include "CrashWriter.h"
#include "Defaults.h"
#include "DeviceIdentifier.h"
#include "Sha256.h"
#include "ReportUploader.h"
#include "AppFacts.h"

#include <QFileInfo>
#include <QMutexLocker>

#include <elf.h>
#include <link.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

namespace {

const QString reportsKey = QStringLiteral("VeskKitErrorReports");
const QString sentKey = QStringLiteral("VeskKitErrorsSent");
constexpr qint64 resendAfterMs = 86'400'000;

// Test hooks, apart from the reporter's state: they are no part of it.
struct Seams {
    std::mutex lock;
    std::function<void(const ErrorReporter::Call&)> observer;
    std::function<QDateTime()> clock;
    std::function<void(int)> checkObserver;
};

Seams& seams()
{
    static Seams s;
    return s;
}

// The crash report's first line, made while nothing has crashed yet.
QByteArray crashHeaderLine()
{
    const Bundle& bundle = Bundle::main();
    nlohmann::json header = nlohmann::json::object();
    if (const std::optional<QString> version = bundle.shortVersion())
        header["app_version"] = version->toStdString();
    if (const std::optional<QString> build = bundle.build())
        header["build_version"] = build->toStdString();
    // The version as the reports' "osVersion" sends it, and the system's own
    // name for the report's first line.
    const OperatingSystemFacts system = operatingSystemFacts();
    header["os_version"] = system.version.toStdString();
    header["os_name"] = system.description.toStdString();
    // The next start names the frames only when it is the same build.
    if (const std::optional<MainImageInfo>& image = ErrorReporter::mainImageInfo(); image && !image->uuid.isEmpty())
        header["slice_uuid"] = image->uuid.toStdString();
    return QByteArray::fromStdString(header.dump());
}

QCoro::Task<> runCrashCheck()
{
    auto check = ErrorReporter::checkForCrashes();
    const int sent = co_await check;
    std::function<void(int)> observer;
    {
        std::lock_guard guard(seams().lock);
        observer = seams().checkObserver;
    }
    if (observer)
        observer(sent);
}

}  // namespace

void ErrorReporter::start(const KitConfiguration& configuration, SupportDesk desk)
{
    State& state = State::shared();
    {
        QMutexLocker locker(&state.lock);
        state.configuration = configuration;
        state.desk = std::move(desk);
    }
    Defaults::standard().registerDefaults({{QStringLiteral("NSApplicationCrashOnExceptions"), true}});
    holdReportsOffOverLostSettings();

    // Uncaught exceptions, and for the system crash reporter Linux lacks, fatal signals.
    prepareExceptionCapture();
    CrashWriter::install({crashReportFolder(), processName(), crashHeaderLine()});

    ReportUploader::shared().start();
    ReportUploader::shared().run([] { runCrashCheck(); });
}

ErrorReporter::State& ErrorReporter::State::shared()
{
    static State state;
    return state;
}

QDateTime ErrorReporter::now()
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard guard(seams().lock);
        clock = seams().clock;
    }
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

QDateTime ErrorReporter::fileSystemNow()
{
    // File dates come from the kernel's coarse clock, which lags the precise
    // one by up to a tick, and the check date keeps milliseconds: a report
    // written a moment after "now" could carry the same or an earlier date and
    // never count as new. One millisecond before the coarse clock, every file
    // written later is later.
    bool testClock = false;
    {
        std::lock_guard guard(seams().lock);
        testClock = bool(seams().clock);
    }
    QDateTime base;
    timespec coarse{};
    if (testClock)
        base = now();
    else if (clock_gettime(CLOCK_REALTIME_COARSE, &coarse) == 0)
        base = QDateTime::fromMSecsSinceEpoch(qint64(coarse.tv_sec) * 1000 + coarse.tv_nsec / 1'000'000, Qt::UTC);
    else
        base = QDateTime::currentDateTimeUtc().addMSecs(-1000);
    return base.addMSecs(-1);
}

bool ErrorReporter::isEnabled()
{
    // Settings that could not be read may have said "off": until the user
    // says otherwise this run, nothing goes out.
    const Defaults& defaults = Defaults::standard();
    return defaults.boolValue(reportsKey).value_or(!defaults.readFailed());
}

void ErrorReporter::holdReportsOffOverLostSettings()
{
    // Written now, not left to this run's memory: the next start reads a file
    // that holds the "off", not one that has lost the key and so says "on".
    Defaults& defaults = Defaults::standard();
    if (defaults.readFailed() && !defaults.boolValue(reportsKey))
        defaults.setValue(reportsKey, false);
}

void ErrorReporter::setEnabled(bool enabled)
{
    Defaults::standard().setValue(reportsKey, enabled);
}

bool ErrorReporter::isStarted()
{
    State& state = State::shared();
    QMutexLocker locker(&state.lock);
    return state.configuration.has_value();
}

bool ErrorReporter::shouldSend(const QString& signature)
{
    // Read, prune and write as one step: two reports at once on different
    // threads would otherwise each write a dictionary without the other's entry.
    State& state = State::shared();
    QMutexLocker locker(&state.lock);
    Defaults& defaults = Defaults::standard();
    const QDateTime current = now();

    QVariantMap kept;
    if (const std::optional<QVariantMap> stored = defaults.dictionaryValue(sentKey)) {
        const bool allDates = std::all_of(stored->cbegin(), stored->cend(),
                                          [](const QVariant& v) { return v.typeId() == QMetaType::QDateTime; });
        if (allDates) {
            for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
                // An entry dated in the future stays.
                if (it.value().toDateTime().msecsTo(current) < resendAfterMs)
                    kept.insert(it.key(), it.value());
            }
        }
    }
    if (kept.contains(signature))
        return false;
    kept.insert(signature, current);
    defaults.setValue(sentKey, kept);
    return true;
}

QString ErrorReporter::demangle(const QString& token)
{
    return demangledSymbol(token);
}

namespace {

struct ImageSearch {
    bool found = false;
    QString uuid;
    std::uintptr_t base = 0;
};

QString hexUpper(const unsigned char* bytes, size_t count)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(count)).toHex().toUpper());
}

// The GNU build-id note among the image's PT_NOTE segments.
QString buildId(const dl_phdr_info& image)
{
    for (int i = 0; i < image.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = image.dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        const auto* p = reinterpret_cast<const unsigned char*>(image.dlpi_addr + segment.p_vaddr);
        const unsigned char* const end = p + segment.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, p, sizeof note);
            const unsigned char* name = p + sizeof note;
            const unsigned char* desc = name + ((note.n_namesz + 3) & ~3u);
            const unsigned char* next = desc + ((note.n_descsz + 3) & ~3u);
            if (next > end || next <= p)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
                return hexUpper(desc, note.n_descsz);
            p = next;
        }
    }
    return {};
}

int findMainImage(dl_phdr_info* image, size_t, void* data)
{
    auto* search = static_cast<ImageSearch*>(data);
    // The loader lists the program first; its header is at the start of the
    // segment that maps file offset 0.
    for (int i = 0; i < image->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = image->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || segment.p_offset != 0)
            continue;
        const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(image->dlpi_addr + segment.p_vaddr);
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0
            || (header->e_type != ET_EXEC && header->e_type != ET_DYN))
            break;
        search->found = true;
        search->base = reinterpret_cast<std::uintptr_t>(header);
        search->uuid = buildId(*image);
        break;
    }
    return 1;  // only the first entry is the program
}

QString buildArchitecture()
{
#if defined(__x86_64__)
    return QStringLiteral("x86_64");
#elif defined(__aarch64__)
    return QStringLiteral("aarch64");
#elif defined(__i386__)
    return QStringLiteral("i386");
#elif defined(__arm__)
    return QStringLiteral("arm");
#else
    return QStringLiteral("unknown");
#endif
}

}  // namespace

const std::optional<MainImageInfo>& ErrorReporter::mainImageInfo()
{
    static const std::optional<MainImageInfo> info = []() -> std::optional<MainImageInfo> {
        ImageSearch search;
        dl_iterate_phdr(findMainImage, &search);
        if (!search.found)
            return std::nullopt;
        return MainImageInfo{
            QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), -1), search.uuid,
            QStringLiteral("0x%1").arg(qulonglong(search.base), 0, 16), buildArchitecture()};
    }();
    return info;
}

void ErrorReporter::setObserverForTesting(std::function<void(const Call&)> observer)
{
    std::lock_guard guard(seams().lock);
    seams().observer = std::move(observer);
}

void ErrorReporter::setCheckObserverForTesting(std::function<void(int)> observer)
{
    std::lock_guard guard(seams().lock);
    seams().checkObserver = std::move(observer);
}

void ErrorReporter::setClockForTesting(std::function<QDateTime()> clock)
{
    std::lock_guard guard(seams().lock);
    seams().clock = std::move(clock);
}

__attribute__((noinline)) void ErrorReporter::report(const ReportedError& error, const QString& context,
                                                     const QString& file, int line, const QString& function)
{
    // The stack is taken at once, as addresses only, so that it is this call's
    // own; naming its frames (a lookup and a demangling each) is the costly
    // part and waits until the report is known to go.
    const CapturedStack stack = captureCallStack();

    std::function<void(const Call&)> observer;
    {
        std::lock_guard guard(seams().lock);
        observer = seams().observer;
    }
    if (observer)
        observer(Call{error, context, file, line, function});

    if (!isEnabled())
        return;
    State& state = State::shared();
    std::optional<KitConfiguration> configuration;
    {
        QMutexLocker locker(&state.lock);
        configuration = state.configuration;
    }
    if (!configuration)
        return;  // reports made before start() are lost

    const QString signature = file + QLatin1Char(':') + QString::number(line) + QLatin1Char('|') + error.domain
                              + QLatin1Char('|') + QString::number(error.code);
    if (!shouldSend(signature))
        return;

    // Its first frame is this function's own.
    QStringList frames = symbolLines(stack).mid(1);
    for (QString& frame : frames)
        frame = demangleFrame(frame);

    const QString place = file + QLatin1Char(':') + QString::number(line);
    QString text = configuration->app.productName() + QLatin1Char(' ') + appVersionText() + QStringLiteral(" – ")
                   + operatingSystemText() + QStringLiteral(" – ") + hardwareModel();
    text += QStringLiteral("\n\n") + context + QStringLiteral(": ") + error.localizedDescription();
    text += QStringLiteral("\nOrt: ") + place + QStringLiteral(" in ") + function;
    text += QStringLiteral("\nFehler: ") + error.debugDescription();
    text += QStringLiteral("\nDomain/Code: ") + error.domain + QLatin1Char(' ') + QString::number(error.code);
    if (!error.userInfo.isEmpty())
        text += QStringLiteral("\nuserInfo: ") + error.userInfoText();
    if (const std::optional<MainImageInfo>& image = mainImageInfo())
        text += QStringLiteral("\nProgrammdatei: ") + image->name + QStringLiteral(" UUID ") + image->uuid
                + QStringLiteral(" Basis ") + image->base + QLatin1Char(' ') + image->arch;
    text += QStringLiteral("\n\nAufrufkette:\n") + frames.join(QLatin1Char('\n'));

    nlohmann::json body = reportBody(
        *configuration, QStringLiteral("error"), appVersionText(),
        context + QStringLiteral(": ") + error.localizedDescription() + QStringLiteral(" (") + place + QLatin1Char(')'),
        signature, text, macOSVersionText());
    ReportUploader::shared().run(
        [server = configuration->server, body = std::move(body)] { ReportUploader::send(server, body); });
}

nlohmann::json ErrorReporter::reportBody(const KitConfiguration& configuration, const QString& kind,
                                         const QString& appVersion, const QString& title, const QString& signature,
                                         const QString& text, const QString& osVersion)
{
    return {
        {"app", configuration.productCode.toStdString()},
        {"appVersion", appVersion.toStdString()},
        {"kind", kind.toStdString()},
        {"title", redact(title).toStdString()},
        {"signature", signature.toStdString()},
        {"report", redact(text).toStdString()},
        {"osVersion", osVersion.toStdString()},
        // A digest of the device identifier, never the identifier itself.
        {"device", sha256Hex(deviceIdentifier()).left(32).toStdString()},
    };
}

QString ErrorReporter::demangleFrame(const QString& line)
{
    // Split at every single blank, so runs of blanks come back as they were.
    QStringList pieces = line.split(QLatin1Char(' '));
    for (QString& piece : pieces)
        piece = demangle(piece);
    return pieces.join(QLatin1Char(' '));
}
