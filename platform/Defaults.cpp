/*
 * Keeps each settings file's typed values in memory and mirrors every change to a JSON file.
 * encode and decode translate between QVariant and JSON, tagging dates and bytes and escaping "$"
 * keys; normalised runs a value through both, so memory holds what the file would give back.
 * sharedFor hands out one object per cleaned absolute path, whose constructor loads the file once.
 * A change edits m_stored, takes a new generation and encodes the store under m_mutex, then
 * releases it and calls save, which writes under m_writeMutex unless a later generation is already
 * on disk.
 */
#include "Defaults.h"

#include "BoundedFile.h"
#include "JsonDepth.h"
#include "Paths.h"
#include "PrivateFolder.h"
#include "UnreadableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

using nlohmann::json;

namespace {

// Dates and bytes have no JSON type of their own; they are written as an object
// with one tagged key. A dictionary key that begins with "$" gets a second "$"
// in front, so no dictionary is ever mistaken for a tag.
const char* const dateTag = "$date";
const char* const dataTag = "$data";

// Only dictionary keys pass through here: "$date" becomes "$$date", so a user map {"$date": "x"}
// is never read back as a date, and "$$x" becomes "$$$x", which unescapeKey turns back into "$$x".
std::string escapeKey(const QString& key)
{
    const std::string utf8 = key.toStdString();
    return key.startsWith(QLatin1Char('$')) ? "$" + utf8 : utf8;
}

// Strips exactly one "$"; a key with a single leading "$" is left as it is.
QString unescapeKey(const std::string& key)
{
    const QString text = QString::fromStdString(key);
    return text.startsWith(QLatin1String("$$")) ? text.mid(1) : text;
}

// Gives nothing for any value the store cannot keep, and one such item anywhere inside a list or
// map rejects the whole value, so setValue then returns false with nothing changed.
std::optional<json> encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return json(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Every signed width widens to int64 and so reads back as qlonglong.
        return json(std::int64_t(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // For example 2^63 exceeds 9223372036854775807 and is refused rather than wrapping to a
        // negative number.
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return json(std::int64_t(number));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // JSON has no NaN or infinity.
        if (!std::isfinite(number))
            return std::nullopt;
        return json(number);
    }
    case QMetaType::QString:
        return json(value.toString().toStdString());
    case QMetaType::QByteArray:
        return json{{dataTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return std::nullopt;
        // Written in UTC with milliseconds, so the time zone is lost: the value reads back as a
        // UTC QDateTime.
        return json{{dateTag, date.toUTC().toString(Qt::ISODateWithMs).toStdString()}};
    }
    case QMetaType::QStringList: {
        json array = json::array();
        for (const QString& text : value.toStringList())
            array.push_back(text.toStdString());
        return array;
    }
    case QMetaType::QVariantList: {
        json array = json::array();
        for (const QVariant& item : value.toList()) {
            std::optional<json> encoded = encode(item);
            if (!encoded)
                return std::nullopt;
            array.push_back(std::move(*encoded));
        }
        return array;
    }
    case QMetaType::QVariantMap:
    // A QVariantHash goes through toMap, so it reads back as a QVariantMap.
    case QMetaType::QVariantHash: {
        json object = json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            std::optional<json> encoded = encode(it.value());
            if (!encoded)
                return std::nullopt;
            object[escapeKey(it.key())] = std::move(*encoded);
        }
        return object;
    }
    default:
        return std::nullopt;
    }
}

// Gives an invalid QVariant for null, for anything it cannot keep, and for a list or map holding
// one such item; load then drops only that top-level key.
QVariant decode(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return qlonglong(value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
        const std::uint64_t number = value.get<std::uint64_t>();
        // A hand-edited 18446744073709551615 lands here and is refused rather than wrapped.
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            return {};
        return qlonglong(number);
    }
    case json::value_t::number_float:
        return value.get<double>();
    case json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case json::value_t::array: {
        QVariantList list;
        for (const json& item : value) {
            QVariant decoded = decode(item);
            if (!decoded.isValid())
                return {};
            list.append(std::move(decoded));
        }
        return list;
    }
    case json::value_t::object: {
        // Only a one-key object whose value is a string can be a tag; {"$date": 5} or any other
        // key falls through and is read as a dictionary.
        if (value.size() == 1 && value.begin().value().is_string()) {
            const QString text = QString::fromStdString(value.begin().value().get<std::string>());
            if (value.begin().key() == dateTag) {
                const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
                return date.isValid() ? QVariant(date.toUTC()) : QVariant();
            }
            if (value.begin().key() == dataTag) {
                // Malformed Base64 makes the value invalid instead of giving partial bytes.
                const auto decoded =
                    QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                return decoded ? QVariant(*decoded) : QVariant();
            }
        }
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it) {
            QVariant decoded = decode(it.value());
            if (!decoded.isValid())
                return {};
            map.insert(unescapeKey(it.key()), std::move(decoded));
        }
        return map;
    }
    default:
        return {};
    }
}

// The value as it reads back from the file, so a read in this run gives what a
// read in the next run will; invalid when the store cannot keep it.
QVariant normalised(const QVariant& value)
{
    const std::optional<json> encoded = encode(value);
    // For example int 5 becomes qlonglong 5, a QVariantHash a QVariantMap, and a local date its
    // UTC form.
    return encoded ? decode(*encoded) : QVariant();
}

bool isIntegerType(int typeId)
{
    return typeId == QMetaType::LongLong || typeId == QMetaType::Int;
}

bool canNameSuite(const QString& name)
{
    // The name becomes one path component below the config home, so "a/b" gives null and
    // "PellVesk" gives the standard store's file.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// One shared object per file for the whole run.
Defaults& sharedFor(const QString& filePath)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<Defaults>> stores;
    // Cleaning the absolute path makes "x/../defaults.json" and "defaults.json" share one object.
    const QString key = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    QMutexLocker lock(&mutex);
    // Entries are never erased and unique_ptr keeps the object's address fixed, so the returned
    // reference stays valid for the run; the first request constructs, and so loads, under the
    // mutex.
    std::unique_ptr<Defaults>& slot = stores[key];
    if (!slot)
        slot = std::make_unique<Defaults>(key);
    return *slot;
}

// The store's folder, opened privately: below the config home every folder is
// ours and reached without a link; elsewhere (a test's file) the folder itself.
PrivateFolder openStoreFolder(const QString& folder)
{
    const QString configHome = Paths::configHome();
    const QString relative = QDir(configHome).relativeFilePath(folder);
    // With a config home of "/home/u/.config", the folder "/home/u/.config/PellVesk" gives
    // "PellVesk" and is opened component by component from the config home; "." (the config home
    // itself) or a path starting ".." takes the second branch.
    if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative) && relative != QLatin1String("."))
        return PrivateFolder::open(configHome, relative.split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return PrivateFolder::open(folder, {});
}

QString suiteFile(const QString& name)
{
    return Paths::configHome() + QLatin1Char('/') + name + QStringLiteral("/defaults.json");
}

}  // namespace

QString Defaults::standardSuiteName()
{
    return QStringLiteral("PellVesk");
}

Defaults& Defaults::standard()
{
    // Resolved at every call, so the store follows $XDG_CONFIG_HOME.
    return sharedFor(suiteFile(standardSuiteName()));
}

Defaults* Defaults::suite(const QString& name)
{
    if (!canNameSuite(name))
        return nullptr;
    return &sharedFor(suiteFile(name));
}

Defaults::Defaults(const QString& filePath)
    : m_filePath(filePath)
{
    // load takes no lock because no other thread can reach the object before the constructor
    // returns.
    load();
}

QString Defaults::filePath() const
{
    return m_filePath;
}

bool Defaults::readFailed() const
{
    return m_readFailed;
}

void Defaults::load()
{
    const BoundedFile::Result file = BoundedFile::read(m_filePath, BoundedFile::settingsLimit);
    // A missing file is an empty store with writing allowed and readFailed false.
    if (file.outcome == BoundedFile::Outcome::missing)
        return;
    // A file cut short or otherwise broken reads as an empty store: never as part of one.
    const json document = file ? JsonDepth::parse(file.data.begin(), file.data.end()) : json(json::value_t::discarded);
    if (document.is_discarded() || !document.is_object()) {
        const QString reason = !file                     ? BoundedFile::describe(file, BoundedFile::settingsLimit)
                               : document.is_discarded() ? QStringLiteral("not JSON, or nested too deep")
                                                         : QStringLiteral("not a JSON object");
        m_readFailed = true;
        // When the file cannot be moved aside, every later save refuses, so it is not overwritten.
        m_mayWrite = UnreadableFile::keepAside(m_filePath, reason).has_value();
        return;
    }
    for (auto it = document.begin(); it != document.end(); ++it) {
        QVariant value = decode(it.value());
        // Top-level keys are taken unescaped, matching encodedStore.
        if (value.isValid())
            m_stored.insert(QString::fromStdString(it.key()), std::move(value));
    }
}

QByteArray Defaults::encodedStore() const
{
    json document = json::object();
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        if (std::optional<json> encoded = encode(it.value()))
            document[it.key().toStdString()] = std::move(*encoded);
    }
    // Indented by two with a trailing line feed; top-level keys are written without escapeKey, as
    // load expects.
    const std::string text = document.dump(2) + "\n";
    return QByteArray(text.data(), qsizetype(text.size()));
}

bool Defaults::save(quint64 generation, const QByteArray& text)
{
    // m_mayWrite is set only in load, so reading it without a lock is fine here.
    if (!m_mayWrite)
        return false;
    QMutexLocker writing(&m_writeMutex);
    // A later store, which holds this change too, is on disk already.
    if (generation <= m_writtenGeneration)
        return m_lastWriteSucceeded;
    // The kit's suite holds the device id: this user's alone.
    const QFileInfo info(m_filePath);
    PrivateFolder folder = openStoreFolder(info.absolutePath());
    // A folder that cannot be opened counts as a failed write.
    m_lastWriteSucceeded = folder.isOpen() && folder.writeFile(info.fileName(), text, 0600);
    // Advances even when the write failed, so an older pending generation is not written
    // afterwards; its caller gets this failure.
    m_writtenGeneration = generation;
    return m_lastWriteSucceeded;
}

QVariant Defaults::value(const QString& key) const
{
    // Stored wins: registered false with stored true reads true, and false again after remove.
    QMutexLocker lock(&m_mutex);
    const auto stored = m_stored.constFind(key);
    if (stored != m_stored.cend())
        return *stored;
    return m_registered.value(key);
}

bool Defaults::contains(const QString& key) const
{
    // True for a key that has only a registered default as well.
    return value(key).isValid();
}

QStringList Defaults::storedKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_stored.keys();
}

std::optional<bool> Defaults::boolValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Defaults::intValue(const QString& key) const
{
    const QVariant v = value(key);
    if (!isIntegerType(v.typeId()))
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> Defaults::doubleValue(const QString& key) const
{
    const QVariant v = value(key);
    // A stored 3 reads as 3.0.
    if (v.typeId() != QMetaType::Double && !isIntegerType(v.typeId()))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Defaults::stringValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<QByteArray> Defaults::dataValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

std::optional<QDateTime> Defaults::dateValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v.toDateTime();
}

std::optional<QVariantList> Defaults::listValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QStringList> Defaults::stringListValue(const QString& key) const
{
    // A QStringList is stored as a JSON array and comes back as a QVariantList, so it is rebuilt
    // here; ["a", 1] gives nothing.
    const std::optional<QVariantList> list = listValue(key);
    if (!list)
        return std::nullopt;
    QStringList texts;
    for (const QVariant& item : *list) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        texts.append(item.toString());
    }
    return texts;
}

std::optional<QVariantMap> Defaults::dictionaryValue(const QString& key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

bool Defaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid())
        return remove(key);
    // Normalising runs before the lock, so a rejected value leaves m_stored untouched.
    QVariant kept = normalised(value);
    if (!kept.isValid())
        return false;
    QMutexLocker lock(&m_mutex);
    m_stored.insert(key, std::move(kept));
    // The generation and its text are taken under the same lock, so the text is exactly that
    // generation's store; the lock is released before save so readers never wait for the write.
    const quint64 generation = ++m_generation;
    const QByteArray text = encodedStore();
    lock.unlock();
    return save(generation, text);
}

bool Defaults::remove(const QString& key)
{
    QMutexLocker lock(&m_mutex);
    // An absent key writes nothing and reports success, even when writing is refused.
    if (m_stored.remove(key) == 0)
        return true;
    const quint64 generation = ++m_generation;
    const QByteArray text = encodedStore();
    lock.unlock();
    return save(generation, text);
}

void Defaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        QVariant kept = normalised(it.value());
        // A value the store cannot keep is skipped without notice; registered values are never
        // written, since encodedStore reads m_stored only.
        if (kept.isValid())
            m_registered.insert(it.key(), std::move(kept));
    }
}
