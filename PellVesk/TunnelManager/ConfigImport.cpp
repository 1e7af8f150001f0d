#include "ConfigImport.h"

#include "BoundedFile.h"
#include "ConfigCommands.h"
#include "ConfigLines.h"
#include "ConfigValues.h"
#include "HelperAnswerText.h"
#include "InterfaceName.h"
#include "Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace {

const QString confSuffix = QStringLiteral(".conf");

QString refusal(const QString& fileName, const QString& reason)
{
    return fileName + QStringLiteral(": ") + reason;
}

QString refusal(const QString& fileName, const char* reason)
{
    return refusal(fileName, QString::fromUtf8(reason));
}

// wg-quick starts a section at a line whose key, comments cut off and
// trimmed, reads "[Interface]" in any case.
bool hasInterfaceSection(const QByteArray& data)
{
    const QString text = QStringDecoder(QStringDecoder::Utf8)(data);
    for (const ConfigLines::Line& line : ConfigLines::split(text)) {
        QString key = line.text;
        if (const qsizetype hash = key.indexOf(QLatin1Char('#')); hash >= 0)
            key.truncate(hash);
        if (ConfigLines::trimmed(key).compare(QStringLiteral("[Interface]"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool ConfigImport::isInterfaceName(const QString& name)
{
    // Every character the rule lets in is ASCII, one byte in UTF-8: the bytes
    // answer as the characters would.
    return isWgQuickInterfaceName(name.toStdString());
}

std::optional<QString> ConfigImport::nameRefusal(const QString& fileName)
{
    if (!fileName.endsWith(confSuffix))
        return refusal(fileName, "Nur Dateien mit der Endung „.conf“ lassen sich importieren.");
    if (!isInterfaceName(fileName.chopped(confSuffix.size())))
        return refusal(fileName,
                       "Der Name vor „.conf“ wird der Tunnelname und darf nur aus 1–15 "
                       "Buchstaben (ohne Umlaute), Ziffern und den Zeichen _ = + . - bestehen.");
    return std::nullopt;
}

ConfigImport::Result ConfigImport::read(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    // The import runs on the GUI thread: a named pipe must not make it wait,
    // and what the path names is judged on the open file. Links are followed,
    // and the file may be anyone's the user can read: it is copied, not used.
    const BoundedFile::Result file = BoundedFile::read(path, maxBytes);
    if (file.outcome == BoundedFile::Outcome::notRegular)
        return {std::nullopt,
                refusal(fileName, "Keine gewöhnliche Datei, sondern etwa ein Ordner, eine Pipe oder ein Gerät."), 0};
    if (file.outcome == BoundedFile::Outcome::tooBig)
        return {std::nullopt,
                refusal(fileName, "Die Datei ist größer als 16 KiB – so groß ist keine WireGuard-Konfiguration."), 0};
    // Missing or unreadable; the options ask for nothing else, and a failure
    // without an errno must still not pass for a success.
    if (!file)
        return {std::nullopt, std::nullopt, file.error != 0 ? file.error : EIO};
    const QByteArray& data = file.data;
    if (!isValidUtf8(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
        return {std::nullopt,
                refusal(fileName, "Die Datei ist kein Text (UTF-8) und damit keine WireGuard-Konfiguration."), 0};
    if (!hasInterfaceSection(data))
        return {std::nullopt,
                refusal(fileName,
                        "Die Datei hat keinen Abschnitt „[Interface]“ und ist damit keine "
                        "WireGuard-Konfiguration."),
                0};
    const std::string_view bytes(data.constData(), static_cast<std::size_t>(data.size()));
    // The helper's bounds for a user's file.
    if (ConfigValues::hasOverlongLine(bytes))
        return {std::nullopt,
                refusal(fileName,
                        "Eine Zeile der Datei ist länger als 2048 Byte – lange Listen lassen sich auf mehrere "
                        "Zeilen verteilen."),
                0};
    // The helper brings no such file up for a user: wg-quick would run these
    // lines as root.
    if (const auto key =
            ConfigCommands::firstCommandKey(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
        return {std::nullopt,
                refusal(fileName, QStringLiteral("Die Datei führt Befehle als root aus (%1) – PellVesk übernimmt keine "
                                                 "Konfiguration mit PreUp, PostUp, PreDown oder PostDown.")
                                      .arg(QString::fromStdString(*key))),
                0};
    // Nor one whose addresses wg-quick would expand to file names, as root.
    if (const auto key =
            ConfigValues::firstExpandingKey(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))))
        return {std::nullopt,
                refusal(fileName, QStringLiteral("Die Datei enthält in %1 Zeichen, die wg-quick als root zu Dateinamen "
                                                 "erweitern würde – PellVesk übernimmt in Address nur Adressen und in "
                                                 "DNS nur Server und Suchdomänen.")
                                      .arg(QString::fromStdString(*key))),
                0};
    // Nor one that reaches other tunnels' routes or root's ports.
    if (const auto key = ConfigValues::firstRootOnlyKey(bytes))
        return {std::nullopt,
                refusal(fileName,
                        HelperAnswerText::rootOnlySetting(QStringLiteral("Die Datei"), QString::fromStdString(*key))),
                0};
    return {data, std::nullopt, 0};
}
