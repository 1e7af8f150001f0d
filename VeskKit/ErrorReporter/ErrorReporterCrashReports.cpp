/*
 * Turns the text of a system crash report, a one-line JSON header followed by a JSON body, into a
 * CrashReport, and renders it as readable text, a title and a grouping signature. The readers in
 * the anonymous namespace are lenient: a value of the wrong type yields none or an empty list, and
 * the rest of the report still parses. nameOwnFrames fills in symbol names for frames of the
 * running program's own image, so it changes what the renderers print when it runs between
 * parseCrashReport and them. crashTitle and crashSignature both rest on ownFrames, the faulting
 * thread's frames from the image named like the process.
 */
#include "ErrorReporter.h"
#include "JsonDepth.h"
#include "AppFacts.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <dlfcn.h>

#include <cstdint>

namespace {

// A string value under the key; none when the key is missing or holds another type, while an empty
// string is still a value.
std::optional<QString> text(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A JSON number without a fractional part.
std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // 3.0 gives 3 with either default; 2.5 gives 0 and 1, and the mismatch below rejects it.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;  // toInteger() gave its default: not integral
    return a;
}

std::optional<QStringList> texts(const QJsonValue& value)
{
    // Every element must be a string: one number in the array rejects all of it, while an empty
    // array gives an empty list.
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// A list whose every element is an object; an empty list otherwise.
QJsonArray objects(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        // A single non-object element empties the whole list, so every element callers see is an
        // object.
        if (!item.isObject())
            return {};
    }
    return array;
}

std::optional<QJsonObject> jsonObject(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The nesting depth is checked on the raw bytes before Qt parses them, so overly deep input is
    // refused unparsed.
    if (!JsonDepth::withinLimit(bytes.constData(), bytes.constData() + bytes.size()))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON that is an array or a scalar is refused just like broken text.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString kindText(const CrashReport& report)
{
    // Type and signal, e.g. type T with signal S gives "T (S)"; without a signal only the type.
    return report.signal ? report.exceptionType + QStringLiteral(" (") + *report.signal + QLatin1Char(')')
                         : report.exceptionType;
}

}  // namespace

// Version 2.1 with build 210 gives "2.1 (210)", with build 2.1 just "2.1"; no app version means
// none, even when a build is present.
std::optional<QString> ErrorReporter::versionText(const QJsonObject& header)
{
    const std::optional<QString> version = text(header, QStringLiteral("app_version"));
    if (!version)
        return std::nullopt;
    const std::optional<QString> build = text(header, QStringLiteral("build_version"));
    if (build && *build != *version)
        return *version + QStringLiteral(" (") + *build + QLatin1Char(')');
    return version;
}

std::optional<CrashReport> ErrorReporter::parseCrashReport(const QString& reportText)
{
    const qsizetype lineEnd = reportText.indexOf(QLatin1Char('\n'));
    // The header is the first line only; text without any newline cannot hold both parts and is
    // refused.
    if (lineEnd < 0)
        return std::nullopt;
    const std::optional<QJsonObject> header = jsonObject(reportText.left(lineEnd));
    const std::optional<QJsonObject> body = jsonObject(reportText.mid(lineEnd + 1));
    // Both halves must be objects; every field inside is optional, so a report lacking all of them
    // still parses.
    if (!header || !body)
        return std::nullopt;

    CrashReport report;
    report.appVersion = versionText(*header);
    if (std::optional<QString> os = text(*header, QStringLiteral("os_version")))
        report.osVersion = os->remove(QStringLiteral("macOS "));
    report.osName = text(*header, QStringLiteral("os_name"));

    // A missing or non-object exception gives an empty object, so exceptionType keeps the value
    // CrashReport starts with and signal is none.
    const QJsonObject exception = body->value(QStringLiteral("exception")).toObject();
    if (std::optional<QString> type = text(exception, QStringLiteral("type")))
        report.exceptionType = *type;
    report.signal = text(exception, QStringLiteral("signal"));

    const QJsonObject termination = body->value(QStringLiteral("termination")).toObject();
    report.termination = text(termination, QStringLiteral("indicator"));
    // The indicator wins; only without one are the reasons used, joined by spaces.
    if (!report.termination) {
        if (std::optional<QStringList> reasons = texts(termination.value(QStringLiteral("reasons"))))
            report.termination = reasons->join(QLatin1Char(' '));
    }

    const QJsonValue asi = body->value(QStringLiteral("asi"));
    if (asi.isObject()) {
        QStringList lines;
        bool allTexts = true;
        const QJsonObject object = asi.toObject();
        // Each value must be a list of strings; the loop stops at the first that is not and then
        // no message is set at all. QJsonObject walks its keys sorted, so the lines follow key
        // order.
        for (auto it = object.constBegin(); it != object.constEnd() && allTexts; ++it) {
            const std::optional<QStringList> list = texts(it.value());
            allTexts = list.has_value();
            if (list)
                lines += *list;
        }
        if (allTexts)
            report.message = lines.join(QLatin1Char(' '));
    }

    // A missing or fractional index falls back to thread 0.
    report.faultingThread = integer(body->value(QStringLiteral("faultingThread"))).value_or(0);
    report.threads = objects(body->value(QStringLiteral("threads")));
    report.images = objects(body->value(QStringLiteral("usedImages")));
    report.processName = text(*body, QStringLiteral("procName")).value_or(processName());
    report.buildId = text(*header, QStringLiteral("slice_uuid"));
    return report;
}

void ErrorReporter::nameOwnFrames(CrashReport& report)
{
    const std::optional<MainImageInfo>& running = mainImageInfo();
    // Offsets only map onto this process's memory when the report comes from the build now
    // running, which the matching uuid shows; otherwise the report stays untouched.
    if (!running || running->uuid.isEmpty() || report.buildId != running->uuid)
        return;
    bool readable = false;
    // The base is hex text after a two-character prefix, e.g. "0x100000000"; an unreadable or zero
    // base stops here.
    const std::uintptr_t base = running->base.mid(2).toULongLong(&readable, 16);
    if (!readable || base == 0)
        return;

    for (qsizetype t = 0; t < report.threads.size(); ++t) {
        QJsonObject thread = report.threads.at(t).toObject();
        const QJsonValue framesValue = thread.value(QStringLiteral("frames"));
        if (!framesValue.isArray())
            continue;
        QJsonArray frames = framesValue.toArray();
        for (qsizetype j = 0; j < frames.size(); ++j) {
            QJsonObject frame = frames.at(j).toObject();
            if (frame.contains(QStringLiteral("symbol")))
                continue;
            const std::optional<qint64> index = integer(frame.value(QStringLiteral("imageIndex")));
            // Only frames whose image carries the running image's name are looked up; an index
            // outside the image list is skipped.
            if (!index || *index < 0 || *index >= report.images.size()
                || text(report.images.at(*index).toObject(), QStringLiteral("name")) != running->name)
                continue;
            const std::optional<qint64> offset = integer(frame.value(QStringLiteral("imageOffset")));
            if (!offset || *offset <= 0)
                continue;
            const std::uintptr_t address = base + std::uintptr_t(*offset);
            // Below the innermost frame every address is a return address,
            // which may lie just past the end of a call that never returns.
            const std::uintptr_t lookup = j == 0 ? address : address - 1;
            Dl_info info{};
            // The symbol must be named and lie in the image at the same base, so a hit in another
            // library is not taken.
            if (dladdr(reinterpret_cast<void*>(lookup), &info) == 0 || !info.dli_sname || !*info.dli_sname
                || reinterpret_cast<std::uintptr_t>(info.dli_fbase) != base)
                continue;
            frame.insert(QStringLiteral("symbol"), QString::fromLatin1(info.dli_sname));
            // Measured from the unadjusted address: offset 0x1234 inside a symbol starting at base
            // + 0x1200 gives 52.
            frame.insert(QStringLiteral("symbolLocation"),
                         qint64(address - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
            // Frame, frames array and thread are copies, so each change is written back level by
            // level.
            frames.replace(j, frame);
        }
        thread.insert(QStringLiteral("frames"), frames);
        report.threads.replace(t, thread);
    }
}

QString ErrorReporter::crashText(const CrashReport& report, const QString& app)
{
    QStringList lines;
    // A report without the system's name (an older writer's) names its version.
    lines.append(app + QLatin1Char(' ') + report.appVersion.value_or(QStringLiteral("?")) + QStringLiteral(" – ")
                 + report.osName.value_or(report.osVersion.value_or(QStringLiteral("?"))));
    lines.append(QString());
    lines.append(QStringLiteral("Ausnahme: ") + kindText(report));
    if (report.termination)
        lines.append(QStringLiteral("Beendet: ") + *report.termination);
    if (report.message && !report.message->isEmpty())
        lines.append(QStringLiteral("Meldung: ") + *report.message);

    for (qsizetype i = 0; i < report.threads.size(); ++i) {
        const QJsonObject thread = report.threads.at(i).toObject();
        QString heading = QStringLiteral("Thread ") + QString::number(i);
        // Threads are numbered by their place in the list, which is what faultingThread indexes.
        if (i == report.faultingThread)
            heading += QStringLiteral(" ABGESTÜRZT");
        if (std::optional<QString> queue = text(thread, QStringLiteral("queue")))
            heading += QStringLiteral(" – ") + *queue;
        lines.append(QString());
        lines.append(heading + QLatin1Char(':'));

        const QJsonArray frames = thread.value(QStringLiteral("frames")).toArray();
        for (qsizetype j = 0; j < frames.size(); ++j) {
            const QJsonObject frame = frames.at(j).toObject();
            QString image = QStringLiteral("?");
            const std::optional<qint64> index = integer(frame.value(QStringLiteral("imageIndex")));
            if (index && *index >= 0 && *index < report.images.size()) {
                if (std::optional<QString> name = text(report.images.at(*index).toObject(), QStringLiteral("name")))
                    image = *name;
            }
            // Image names are cut or padded to 22 characters so the symbol column lines up.
            image = image.left(22).leftJustified(22, QLatin1Char(' '));

            QString symbol;
            // A symbol is demangled; a frame without one shows its image offset in hex, 0x0 when
            // that is absent.
            if (std::optional<QString> name = text(frame, QStringLiteral("symbol")))
                symbol = demangle(*name);
            else
                symbol = QStringLiteral("0x")
                         + QString::number(integer(frame.value(QStringLiteral("imageOffset"))).value_or(0), 16);
            if (std::optional<qint64> location = integer(frame.value(QStringLiteral("symbolLocation"))))
                symbol += QStringLiteral(" + ") + QString::number(*location);
            if (std::optional<QString> file = text(frame, QStringLiteral("sourceFile")))
                symbol += QStringLiteral(" (") + *file + QLatin1Char(':')
                          + QString::number(integer(frame.value(QStringLiteral("sourceLine"))).value_or(0))
                          + QLatin1Char(')');

            // E.g. frame 7 of image Foo without a symbol at offset 0x1a reads "  7  Foo", 19
            // spaces, then "  0x1a".
            lines.append(QStringLiteral("%1  %2  %3").arg(j, 3).arg(image, symbol));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList ErrorReporter::ownFrames(const CrashReport& report)
{
    // A faulting index outside the thread list gives no frames.
    if (report.faultingThread < 0 || report.faultingThread >= report.threads.size())
        return {};
    const QJsonValue frames = report.threads.at(report.faultingThread).toObject().value(QStringLiteral("frames"));
    if (!frames.isArray())
        return {};
    QStringList own;
    for (const QJsonValue& value : frames.toArray()) {
        const QJsonObject frame = value.toObject();
        const std::optional<qint64> index = integer(frame.value(QStringLiteral("imageIndex")));
        if (!index || *index < 0 || *index >= report.images.size())
            continue;
        // Own means the image's name equals the report's process name; every other image's frames
        // are dropped.
        if (text(report.images.at(*index).toObject(), QStringLiteral("name")) != report.processName)
            continue;
        // Without a symbol the frame is "+" and its decimal image offset, e.g. "+4660".
        if (std::optional<QString> symbol = text(frame, QStringLiteral("symbol")))
            own.append(demangle(*symbol));
        else
            own.append(QLatin1Char('+')
                       + QString::number(integer(frame.value(QStringLiteral("imageOffset"))).value_or(0)));
    }
    return own;
}

QString ErrorReporter::crashTitle(const CrashReport& report)
{
    QString title;
    if (report.message && !report.message->isEmpty()) {
        // The first non-empty line of the message, cut to 160 characters; without a message the
        // exception kind is used.
        const QStringList lines = report.message->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        title = lines.isEmpty() ? QString() : lines.first().left(160);
    } else {
        title = kindText(report);
    }
    const QStringList own = ownFrames(report);
    // The innermost own frame tells where it happened, e.g. "T (S) in f".
    if (!own.isEmpty())
        title += QStringLiteral(" in ") + own.first();
    return title;
}

QString ErrorReporter::crashSignature(const CrashReport& report)
{
    // The exception type and at most three own frames joined by "|", e.g. "T|f|g|h"; the signal is
    // left out, and without own frames the type stands alone.
    return (QStringList{report.exceptionType} + ownFrames(report).mid(0, 3)).join(QLatin1Char('|'));
}
