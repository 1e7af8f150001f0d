/*
 * Reads a tunnel configuration as UTF-8 text. It either adds an MTU line to the first [Interface]
 * section or returns the first address of an Address line. Both paths go through readUtf8Text,
 * which gives nothing for an empty path, a file BoundedFile refuses, or bytes that are not valid
 * UTF-8. ConfigLines keeps each line's ending, so ensureMTU writes back the file changed only by
 * the one added line. It replaces the file atomically with mode 0600 and reports failure through
 * ErrorReporter and the console.
 */
#include "ConfigEdits.h"

#include "AtomicFile.h"
#include "BoundedFile.h"
#include "ConfigImport.h"
#include "ConfigLines.h"
#include "ConsoleLine.h"
#include "ErrorReportSites.h"
#include "ErrorReporter/ErrorReporter.h"
#include "Utf8.h"

#include <QStringDecoder>

#include <cstring>

namespace {

QString errnoText(int error)
{
    // strerror returns text in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(std::strerror(error));
}

// A configuration file's text; nothing when unreadable or not UTF-8.
std::optional<QString> readUtf8Text(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // No larger than the helper takes; a pipe or device in the folder is no configuration.
    const BoundedFile::Result file = BoundedFile::read(path, ConfigImport::maxBytes);
    if (!file || !isValidUtf8(std::string_view(file.data.constData(), static_cast<std::size_t>(file.data.size()))))
        return std::nullopt;
    // Keep a byte-order mark as a character, so that writing back keeps it too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return QString(decoder(file.data));
}

}  // namespace

void ConfigEdits::ensureMTU(const QString& path)
{
    const std::optional<QString> text = readUtf8Text(path);
    if (!text)
        return;
    QList<ConfigLines::Line> lines = ConfigLines::split(*text);

    // Section headers are compared in lower case, so [Interface] and [INTERFACE] both match.
    const QString interfaceSection = QStringLiteral("[interface]");
    QString section;
    bool found = false;
    qsizetype insertAt = 0;
    // Tracks the current section; insertAt ends just after the last Address line of the first
    // [Interface] section, or just after its header when it has no Address line.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = ConfigLines::trimmed(lines.at(i).text);
        if (line.startsWith(QLatin1Char('['))) {
            if (section == interfaceSection)
                break;  // only the first [Interface] section counts
            section = line.toLower();
            if (section == interfaceSection) {
                found = true;
                insertAt = i + 1;
            }
            continue;
        }
        if (section != interfaceSection)
            continue;
        const std::optional<QString> key = ConfigLines::key(line);
        if (!key)
            continue;
        // An MTU already present anywhere in that section leaves the file untouched, even one that
        // follows the Address line.
        if (*key == QStringLiteral("mtu"))
            return;
        if (*key == QStringLiteral("address")) {
            found = true;
            insertAt = i + 1;
        }
    }
    // Without an [Interface] section nothing is written.
    if (!found)
        return;

    // The new line takes the line break of the line it follows, so the file
    // keeps its own line ends.
    ConfigLines::Line& before = lines[insertAt - 1];
    // The MTU line takes the ending of the line it follows. If that line was last and had none, it
    // gets the file's first ending (or "\n"), and the MTU line becomes the last line, without an
    // ending.
    ConfigLines::Line mtu{QStringLiteral("MTU = ") + QString::number(defaultMTU), before.ending};
    if (before.ending.isEmpty()) {
        QString firstEnding = QStringLiteral("\n");
        for (const ConfigLines::Line& line : lines) {
            if (!line.ending.isEmpty()) {
                firstEnding = line.ending;
                break;
            }
        }
        before.ending = firstEnding;
    }
    lines.insert(insertAt, mtu);

    // Mode 0600 is set whatever mode the file had, and the existing file is replaced.
    const int error = AtomicFile::write(path, ConfigLines::join(lines).toUtf8(), 0600);
    if (error != 0) {
        // On failure the configuration stays as it was, because AtomicFile removes its temporary
        // file; only a report and a console line remain.
        ErrorReporter::report(ReportedError::posix(error), QStringLiteral("MTU ergänzen"),
                              ErrorReportSites::ensureMTU.fileName(), ErrorReportSites::ensureMTU.line,
                              ErrorReportSites::ensureMTU.functionName());
        consoleLine(QStringLiteral("[PellVesk] MTU konnte nicht ergänzt werden in ") + path + QStringLiteral(": ")
                    + errnoText(error) + QStringLiteral(" (errno ") + QString::number(error) + QLatin1Char(')'));
        return;
    }
    consoleLine(QStringLiteral("[PellVesk] MTU = ") + QString::number(defaultMTU) + QStringLiteral(" ergänzt in ")
                + path);
}

std::optional<QString> ConfigEdits::parseAddress(const QString& path)
{
    const std::optional<QString> text = readUtf8Text(path);
    if (!text)
        return std::nullopt;
    for (const ConfigLines::Line& raw : ConfigLines::split(*text)) {
        const QString line = ConfigLines::trimmed(raw.text);
        if (!line.toLower().startsWith(QStringLiteral("address")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line with no "=", or with nothing after it, is skipped and the search goes on.
        if (equals < 0 || equals + 1 >= line.size())
            continue;
        const QString value = ConfigLines::trimmed(line.mid(equals + 1));
        const QStringList entries = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString first = entries.isEmpty() ? QString() : entries.first();
        const QStringList parts = first.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A value with no usable part, such as " , ", ends the search with nothing instead of
        // trying later lines.
        if (parts.isEmpty())
            return std::nullopt;
        return parts.first();
    }
    return std::nullopt;
}
