/*
 * Gathers facts about the running program and system: a version text from the bundle's info
 * dictionary, the operating system's name, version and description from os-release with the kernel
 * release as fallback, the hardware model from the DMI product name, and the process name. Every
 * file read goes through readSmallFile, which gives nothing rather than partial data when the
 * bounded read fails. Tests can replace the os-release paths through a mutex-guarded list. The
 * process name is captured once during static initialization, so later calls return that value
 * even after the executable is replaced.
 */
#include "AppFacts.h"

#include "BoundedFile.h"
#include "Bundle.h"

#include <QFile>
#include <QFileInfo>

#include <sys/utsname.h>

#include <mutex>

namespace {

// System facts are a few lines; a pipe or device in their place gives nothing.
std::optional<QByteArray> readSmallFile(const QString& path)
{
    BoundedFile::Result file = BoundedFile::read(path, BoundedFile::smallLimit);
    if (!file)
        return std::nullopt;
    return std::move(file.data);
}

QString kernelRelease()
{
    struct utsname names {};
    // A failing uname gives an empty release, which versionNumbers turns into none and
    // operatingSystemFacts into "0.0.0".
    if (::uname(&names) != 0)
        return {};
    return QString::fromUtf8(names.release);
}

std::mutex osReleaseLock;
QStringList osReleaseFilesForTesting;

QStringList osReleaseFiles()
{
    {
        std::lock_guard guard(osReleaseLock);
        // An empty override means the production paths, so tests cannot use an empty list to mean
        // "no files".
        if (!osReleaseFilesForTesting.isEmpty())
            return osReleaseFilesForTesting;
    }
    // os-release(5): /usr/lib/os-release only where /etc/os-release is missing.
    return {QStringLiteral("/etc/os-release"), QStringLiteral("/usr/lib/os-release")};
}

// PRETTY_NAME, else NAME (os-release's default "Linux") and VERSION_ID.
QString describedSystem(const QMap<QString, QString>& values)
{
    const QString pretty = values.value(QStringLiteral("PRETTY_NAME")).trimmed();
    if (!pretty.isEmpty())
        return pretty;
    QString name = values.value(QStringLiteral("NAME")).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Linux");
    const QString version = values.value(QStringLiteral("VERSION_ID")).trimmed();
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

bool isVariableName(const QString& key)
{
    // A key starting with a digit, such as "1X", is not a shell variable name, and its line is
    // skipped.
    if (key.isEmpty() || key[0].isDigit())
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

// A value as the shell reads it: "…" with backslash escapes, '…' literally,
// bare with backslash escapes. None when a quote is left open.
std::optional<QString> unquote(const QString& raw)
{
    QString value;
    if (raw.startsWith(QLatin1Char('\''))) {
        // Single quotes take no escapes, and text after the closing quote is dropped: 'a'b gives
        // "a".
        const qsizetype end = raw.indexOf(QLatin1Char('\''), 1);
        if (end < 0)
            return std::nullopt;
        return raw.mid(1, end - 1);
    }
    const bool quoted = raw.startsWith(QLatin1Char('"'));
    for (qsizetype i = quoted ? 1 : 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'\\' && i + 1 < raw.size()) {
            value += raw[++i];
        } else if (quoted && c == u'"') {
            return value;
        } else {
            value += c;
        }
    }
    if (quoted)
        return std::nullopt;
    return value;
}

QString processNameAtStart()
{
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return processNameFrom(link, readSmallFile(QStringLiteral("/proc/self/comm")).value_or(QByteArray()));
}

// Read while the program starts: an update may replace the file later.
const QString startProcessName = processNameAtStart();

}  // namespace

QString appVersionText()
{
    return appVersionText(Bundle::main().infoDictionary());
}

QString appVersionText(const std::optional<QJsonObject>& infoDictionary)
{
    if (!infoDictionary)
        return QStringLiteral("?");
    const QJsonValue shortValue = infoDictionary->value(QStringLiteral("CFBundleShortVersionString"));
    const QJsonValue buildValue = infoDictionary->value(QStringLiteral("CFBundleVersion"));
    const QString shortVersion = shortValue.isString() ? shortValue.toString() : QStringLiteral("?");
    // Short "2.1" with build "2.1" or no build gives "2.1"; build "57" gives "2.1 (57)"; a
    // non-string short version with build "57" gives "? (57)".
    if (!buildValue.isString() || buildValue.toString() == shortVersion)
        return shortVersion;
    return shortVersion + QStringLiteral(" (") + buildValue.toString() + QLatin1Char(')');
}

QMap<QString, QString> parseOsRelease(const QByteArray& content)
{
    QMap<QString, QString> values;
    for (const QString& rawLine : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without '=' or with an empty key are skipped; a value with an open quote drops its
        // key, and a repeated key keeps the last value.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals);
        if (!isVariableName(key))
            continue;
        if (const std::optional<QString> value = unquote(line.mid(equals + 1)))
            values.insert(key, *value);
    }
    return values;
}

std::optional<QString> versionNumbers(const QString& text)
{
    QStringList numbers;
    // "6.1.0-18-amd64" gives 6, 1, then 0 with more text after it, so "6.1.0"; "22.04" gives
    // "22.4.0" after padding; "rolling" or a number too large for qulonglong gives none.
    for (const QString& part : text.split(QLatin1Char('.'))) {
        qsizetype digits = 0;
        while (digits < part.size() && part[digits] >= u'0' && part[digits] <= u'9')
            ++digits;
        bool ok = false;
        const qulonglong number = part.left(digits).toULongLong(&ok);
        if (digits == 0 || !ok)
            break;
        numbers.append(QString::number(number));
        if (numbers.size() == 3 || digits < part.size())
            break;  // what follows "6.1.0-18" is no longer the version
    }
    if (numbers.isEmpty())
        return std::nullopt;
    while (numbers.size() < 3)
        numbers.append(QStringLiteral("0"));
    return numbers.join(QLatin1Char('.'));
}

OperatingSystemFacts operatingSystemFacts(const QStringList& files, const QString& kernel)
{
    const QString kernelVersion = versionNumbers(kernel).value_or(QStringLiteral("0.0.0"));
    for (const QString& path : files) {
        const std::optional<QByteArray> content = readSmallFile(path);
        if (!content)
            continue;
        const QMap<QString, QString> values = parseOsRelease(*content);
        const QString description = describedSystem(values);
        // A VERSION_ID with no leading number keeps the file's description but reports "Linux"
        // with the kernel's version.
        if (const std::optional<QString> version = versionNumbers(values.value(QStringLiteral("VERSION_ID"))))
            return {values.value(QStringLiteral("NAME"), QStringLiteral("Linux")), *version, description};
        return {QStringLiteral("Linux"), kernelVersion, description};
    }
    // With no readable file, kernel "6.1.0-18" yields the description "Linux 6.1.0".
    return {QStringLiteral("Linux"), kernelVersion, QStringLiteral("Linux ") + kernelVersion};
}

OperatingSystemFacts operatingSystemFacts()
{
    return operatingSystemFacts(osReleaseFiles(), kernelRelease());
}

QString operatingSystemText()
{
    return operatingSystemFacts().description;
}

void setOsReleaseFilesForTesting(const QStringList& files)
{
    std::lock_guard guard(osReleaseLock);
    osReleaseFilesForTesting = files;
}

// Returns the distribution's version numbers or the kernel's, as operatingSystemFacts picks them.
QString macOSVersionText()
{
    return operatingSystemFacts().version;
}

QString hardwareModel()
{
    return hardwareModel(QStringLiteral("/sys/class/dmi/id/product_name"));
}

QString hardwareModel(const QString& productNamePath)
{
    const QByteArray content = readSmallFile(productNamePath).value_or(QByteArray());
    qsizetype end = 0;
    // Only the first line counts, ending at a newline or NUL: "ThinkPad\n" gives "ThinkPad"; an
    // unreadable file gives an empty string.
    while (end < content.size() && content[end] != '\n' && content[end] != '\0')
        ++end;
    // Invalid UTF-8 comes out as U+FFFD.
    return QString::fromUtf8(content.left(end));
}

QString processName()
{
    return startProcessName;
}

QString processNameFrom(const QString& executableLink, const QByteArray& comm)
{
    QString path = executableLink;
    const QLatin1String deleted(" (deleted)");
    // The kernel appends " (deleted)" to the /proc/self/exe target once the running file was
    // removed or replaced.
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    const QString name = QFileInfo(path).fileName();
    // An unreadable link leaves no file name, so the trimmed comm content is used instead.
    if (!name.isEmpty())
        return name;
    return QString::fromUtf8(comm).trimmed();
}
