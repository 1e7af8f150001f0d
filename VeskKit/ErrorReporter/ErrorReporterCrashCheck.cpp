#include "ErrorReporter.h"

#include "ErrorReporterState.h"
#include "ReportUploader.h"

#include "BoundedFile.h"
#include "Defaults.h"
#include "AppFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

const QString checkKey = QStringLiteral("VeskKitCrashCheck");
constexpr qsizetype windowSize = 5;
constexpr qsizetype originalReportLimit = 250'000;
// Handled reports kept in the folder: the system crash reporter would tidy
// it; ours is ours to tidy.
constexpr qsizetype keptReports = 20;

struct CrashFile {
    QString name;
    QString path;
    QDateTime modified;
};

// Our crash writer makes regular files of this user; a link, pipe or someone
// else's file in the folder is none of ours.
const BoundedFile::Options reportFile{false, true};

// The content modification date, to the millisecond the check date keeps;
// none for anything but a regular file of this user, reached without a link.
std::optional<QDateTime> modificationDate(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
        return std::nullopt;
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// This program's reports in the folder, in listing order.
QList<CrashFile> crashFiles(const QString& program)
{
    const QString folder = ErrorReporter::crashReportFolder();
    QList<CrashFile> files;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names) {
        if (!name.startsWith(program + QLatin1Char('-')) || QFileInfo(name).suffix() != QLatin1String("ips"))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (const std::optional<QDateTime> modified = modificationDate(path))
            files.append({name, path, *modified});
    }
    return files;
}

// Only the newest handled reports stay; those still to send are no older
// than the check date and are never removed.
void removeOldReports(const QList<CrashFile>& files, const QDateTime& checkedUpTo)
{
    QList<CrashFile> handled;
    for (const CrashFile& file : files) {
        if (file.modified <= checkedUpTo)
            handled.append(file);
    }
    std::stable_sort(handled.begin(), handled.end(),
                     [](const CrashFile& a, const CrashFile& b) { return a.modified > b.modified; });
    for (qsizetype i = keptReports; i < handled.size(); ++i)
        QFile::remove(handled.at(i).path);
}

// The text when the bytes are UTF-8; none otherwise.
std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readText(const QString& path)
{
    const BoundedFile::Result file = BoundedFile::read(path, BoundedFile::crashReportLimit, reportFile);
    if (!file)
        return std::nullopt;
    return utf8Text(file.data);
}

}  // namespace

QCoro::Task<int> ErrorReporter::checkForCrashes()
{
    State& state = State::shared();
    std::optional<KitConfiguration> configuration;
    {
        QMutexLocker locker(&state.lock);
        configuration = state.configuration;
    }
    if (!configuration)
        co_return 0;

    Defaults& defaults = Defaults::standard();
    const QDateTime launch = fileSystemNow();
    const std::optional<QDateTime> checkedUpTo = defaults.dateValue(checkKey);
    if (!checkedUpTo) {
        // The first launch only marks where the next one begins.
        defaults.setValue(checkKey, launch);
        co_return 0;
    }

    std::optional<QString> exceptionText;
    if (const std::optional<QString> path = exceptionFileURL()) {
        exceptionText = readText(*path);
        QFile::remove(*path);
    }

    const QList<CrashFile> files = crashFiles(processName());
    QList<CrashFile> fresh;
    for (const CrashFile& file : files) {
        if (file.modified > *checkedUpTo)
            fresh.append(file);
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const CrashFile& a, const CrashFile& b) { return a.modified < b.modified; });
    const QList<CrashFile> window = fresh.mid(std::max<qsizetype>(fresh.size() - windowSize, 0));

    if (!isEnabled() || fresh.isEmpty()) {
        // Crashes of a time when reports were off are never sent later.
        defaults.setValue(checkKey, launch);
        removeOldReports(files, launch);
        co_return 0;
    }

    QDateTime last = *checkedUpTo;
    int sent = 0;
    const QString app = configuration->app.productName();
    for (qsizetype i = 0; i < window.size(); ++i) {
        const CrashFile& file = window.at(i);
        const std::optional<QString> original = readText(file.path);
        std::optional<CrashReport> report = original ? parseCrashReport(*original) : std::nullopt;
        if (!report) {
            last = file.modified;  // passed over for good
            continue;
        }
        nameOwnFrames(*report);
        QString text = crashText(*report, app);
        if (i == window.size() - 1 && exceptionText)
            text = QStringLiteral("Objective-C-Ausnahme:\n") + *exceptionText + QStringLiteral("\n\n") + text;
        text += QStringLiteral("\n\n--- Originalbericht des Absturzschreibers von ") + app + QStringLiteral(" (")
                + file.name + QStringLiteral(") ---\n") + original->left(originalReportLimit);

        const nlohmann::json body = reportBody(
            *configuration, QStringLiteral("crash"), report->appVersion.value_or(appVersionText()), crashTitle(*report),
            crashSignature(*report), text, report->osVersion.value_or(macOSVersionText()));
        auto upload = ReportUploader::send(configuration->server, body);
        const bool delivered = co_await upload;
        if (!delivered)
            break;  // this one and the newer ones wait for the next launch
        ++sent;
        last = file.modified;
    }
    defaults.setValue(checkKey, last);
    removeOldReports(files, last);

    if (sent > 0) {
        auto prompt = showCrashPrompt();
        co_await prompt;
    }
    co_return sent;
}
