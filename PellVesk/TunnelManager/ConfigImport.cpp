#include "ConfigImport.h"

#include "ConfigCommands.h"
#include "ConfigLines.h"
#include "Utf8.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Up to `limit` + 1 bytes: enough to tell that a file is too large without
// reading all of it. Nothing, with errno set, when a read fails.
std::optional<QByteArray> readAtMost(int fd, qint64 limit)
{
    QByteArray data;
    char buffer[16384];
    while (data.size() <= limit) {
        const qint64 wanted = std::min<qint64>(sizeof buffer, limit + 1 - data.size());
        const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(wanted));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        data.append(buffer, n);
    }
    return data;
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
    if (name.isEmpty() || name.size() > 15)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'_' || u == u'=' || u == u'+' || u == u'.' || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QString> ConfigImport::nameRefusal(const QString& fileName)
{
    if (!fileName.endsWith(confSuffix))
        return refusal(fileName, "Nur Dateien mit der Endung „.conf“ lassen sich importieren.");
    if (!isInterfaceName(fileName.chopped(confSuffix.size())))
        return refusal(fileName, "Der Name vor „.conf“ wird der Tunnelname und darf nur aus 1–15 "
                                 "Buchstaben (ohne Umlaute), Ziffern und den Zeichen _ = + . - bestehen.");
    return std::nullopt;
}

ConfigImport::Result ConfigImport::read(const QString& path)
{
    const QString fileName = QFileInfo(path).fileName();
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, and
    // the import runs on the GUI thread. What the path names is judged on the
    // open descriptor, so it cannot change between the look and the read.
    FdGuard file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const char* notAFile = "Keine gewöhnliche Datei, sondern etwa ein Ordner, eine Pipe oder ein Gerät.";
    if (file.fd() < 0) {
        // A socket node cannot be opened at all.
        if (errno == ENXIO)
            return {std::nullopt, refusal(fileName, notAFile), 0};
        return {std::nullopt, std::nullopt, errno};
    }
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return {std::nullopt, std::nullopt, errno};
    if (!S_ISREG(st.st_mode))
        return {std::nullopt, refusal(fileName, notAFile), 0};

    const std::optional<QByteArray> data = readAtMost(file.fd(), maxBytes);
    if (!data)
        return {std::nullopt, std::nullopt, errno};
    if (data->size() > maxBytes)
        return {std::nullopt,
                refusal(fileName, "Die Datei ist größer als 1 MiB – so groß ist keine WireGuard-Konfiguration."), 0};
    if (!isValidUtf8(std::string_view(data->constData(), static_cast<std::size_t>(data->size()))))
        return {std::nullopt, refusal(fileName, "Die Datei ist kein Text (UTF-8) und damit keine WireGuard-Konfiguration."),
                0};
    if (!hasInterfaceSection(*data))
        return {std::nullopt,
                refusal(fileName, "Die Datei hat keinen Abschnitt „[Interface]“ und ist damit keine "
                                  "WireGuard-Konfiguration."),
                0};
    // The helper brings no such file up for a user: wg-quick would run these
    // lines as root.
    if (const auto key = ConfigCommands::firstCommandKey(
            std::string_view(data->constData(), static_cast<std::size_t>(data->size()))))
        return {std::nullopt,
                refusal(fileName, QStringLiteral("Die Datei führt Befehle als root aus (%1) – PellVesk übernimmt keine "
                                                 "Konfiguration mit PreUp, PostUp, PreDown oder PostDown.")
                                      .arg(QString::fromStdString(*key))),
                0};
    return {*data, std::nullopt, 0};
}
