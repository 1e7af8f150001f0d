#include "DeviceIdentifier.h"

#include "Sha256.h"

#include "Defaults.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

#include <memory>

namespace {

const QString machineIdFile = QStringLiteral("/etc/machine-id");
const QString deviceIdKey = QStringLiteral("DeviceID");

// Put in front of the machine id before hashing, so the identifier is not the
// plain digest of an id other programs can read too. Changing it would give
// every machine a new identifier: it must stay as it is.
QString identifierPrefix()
{
    return QStringLiteral("Vesk") + QStringLiteral("Kit") + QChar(u'-') + QStringLiteral("ID");
}

}  // namespace

std::optional<QString> platformUUID(const QString& machineIdPath)
{
    QFile file(machineIdPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file holds one line of 32 hex digits; anything long is not a machine id.
    const QByteArray content = file.read(256);
    const QString id = QString::fromUtf8(content).trimmed();
    if (id.isEmpty() || id == QLatin1String("uninitialized"))
        return std::nullopt;
    return id;
}

std::optional<QString> platformUUID()
{
    return platformUUID(machineIdFile);
}

QString kitDefaultsSuiteName()
{
    return QStringLiteral("com.quenlaris.VeskKit");
}

QString storedDeviceID(Defaults& defaults)
{
    // Two first calls at once must not store two different ids.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    if (const std::optional<QString> stored = defaults.stringValue(deviceIdKey))
        return *stored;
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    defaults.setValue(deviceIdKey, fresh);
    return fresh;
}

QString storedDeviceID()
{
    Defaults* suite = Defaults::suite(kitDefaultsSuiteName());
    return storedDeviceID(suite ? *suite : Defaults::standard());
}

QString makeDeviceIdentifier(const std::optional<QString>& platformUuid)
{
    const QString uuid = platformUuid ? *platformUuid : storedDeviceID();
    return sha256Hex(identifierPrefix() + uuid);
}

const QString& deviceIdentifier()
{
    static const QString identifier = makeDeviceIdentifier(platformUUID());
    return identifier;
}
