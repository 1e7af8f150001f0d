#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// User settings, kept as typed values in one JSON file per suite below
// $XDG_CONFIG_HOME: a Boolean stays a Boolean, a date a date.
//
//     Defaults& defaults = Defaults::standard();
//     defaults.setValue("setup.done", true);
//     bool done = defaults.boolValue("setup.done").value_or(false);
//
// Values: bool, integers (64-bit), double, QString, QByteArray, QDateTime
// (millisecond precision), and lists (QVariantList, QStringList) and
// dictionaries (QVariantMap) of these. A typed read of a value of another type
// gives nothing, like an absent key.
//
// Registered defaults answer reads while nothing is stored under a key; they
// live in memory only and are never written. Every change rewrites the file
// atomically (mode 0600, in a folder only this user may enter), so a reader
// never sees half a store. A file that cannot be read as settings (not a
// regular file, too big, not a JSON object, nested too deep) reads as an empty
// store and is kept aside first (UnreadableFile); where it cannot be moved,
// nothing is written over it this run. All members are safe to call from any
// thread.
class Defaults {
public:
    // The application's own store: $XDG_CONFIG_HOME/PellVesk/defaults.json.
    static Defaults& standard();
    // A named store of its own, e.g. the kit's: $XDG_CONFIG_HOME/<name>/defaults.json.
    // Null when name cannot name a suite (empty, ".", "..", or holding "/");
    // the standard store for the standard suite's own name.
    static Defaults* suite(const QString& name);
    static QString standardSuiteName();

    // standard() and suite() hand out one shared object per file for the whole
    // run. This makes a separate one over filePath that reads the file now, as a
    // later run of the program would.
    explicit Defaults(const QString& filePath);
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    QString filePath() const;
    // Whether a file stood at filePath() when this object was made that could
    // not be read as settings: what the user had set is unknown for this run.
    bool readFailed() const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    // Keys with a stored value.
    QStringList storedKeys() const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    // Integers read as doubles too.
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QVariantList> listValue(const QString& key) const;
    // A list whose entries are all texts.
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // Stores value and writes the file. An invalid QVariant removes the key.
    // False, with nothing changed, for a type the store cannot keep; false also
    // when the file could not be written (the value is kept for this run).
    bool setValue(const QString& key, const QVariant& value);
    // Removes the stored value (a registered default shows again) and writes the file.
    bool remove(const QString& key);
    // Adds to the registered defaults, replacing earlier ones of the same keys.
    void registerDefaults(const QVariantMap& defaults);

private:
    void load();
    // The store as the file holds it; under m_mutex.
    QByteArray encodedStore() const;
    // Writes what generation `generation` of the store encodes, unless a later
    // one is already written; under neither lock.
    bool save(quint64 generation, const QByteArray& text);

    const QString m_filePath;
    // Guards the values. The file is written under m_writeMutex alone, so that a
    // reader never waits for a write (its fsync can take a while).
    mutable QMutex m_mutex;
    QMutex m_writeMutex;
    quint64 m_generation = 0;          // under m_mutex
    quint64 m_writtenGeneration = 0;   // under m_writeMutex
    bool m_lastWriteSucceeded = true;  // under m_writeMutex
    QVariantMap m_stored;
    QVariantMap m_registered;
    bool m_readFailed = false;
    // False when an unreadable file could not be kept aside.
    bool m_mayWrite = true;
};
