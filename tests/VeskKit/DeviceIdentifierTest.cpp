/*
 * Tests the device identifier and its hashing helpers. The SHA-256 helpers are checked against
 * fixed digests. Reading the machine id from a file must refuse empty, blank, placeholder, missing
 * and folder paths. The identifier is then derived by hashing a prefix together with that id.
 * Without a machine id, a random UUID is stored in the kit's own defaults suite under the XDG
 * config home and reused on later runs; ScopedXdgHome gives each test a fresh home, so stored
 * values never carry over between tests.
 */
#include "Defaults.h"
#include "DeviceIdentifier.h"
#include "Sha256.h"
#include "TestEnv.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool isLowerHex64(const QString& text)
{
    // The pattern is static, so it is compiled once; its anchors demand exactly 64 lowercase hex
    // digits and nothing else.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

QString kitSuiteFile(const ScopedXdgHome& home)
{
    // The kit keeps a defaults file of its own in the config home, apart from
    // Defaults::standard().
    return home.configHome() + QStringLiteral("/com.quenlaris.VeskKit/defaults.json");
}

}  // namespace

TEST(Sha256Hex, KnownVectors)
{
    // Besides the empty string and "abc", both written as 64 lowercase hex digits, the input's own
    // byte sequence decides the digest.
    EXPECT_EQ(sha256Hex(QString()), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The same letter composed and decomposed: two byte sequences, two digests.
    EXPECT_EQ(sha256Hex(QString::fromUtf8("\xc3\xa9")),
              QStringLiteral("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"));
    EXPECT_EQ(sha256Hex(QString::fromUtf8("e\xcc\x81")),
              QStringLiteral("bf12767b0f2a56b2190075bae8169f656e3ce8d6357d4aff184bc6c7ea48f9f6"));
}

TEST(HexBytes, TwoLowercaseDigitsPerByte)
{
    // Each byte becomes exactly two zero-padded digits, and bytes written in uppercase in the
    // source still print in lowercase.
    EXPECT_EQ(hexBytes(QByteArray("\x0a\x00\xff\xA0", 4)),
              (QStringList{QStringLiteral("0a"), QStringLiteral("00"), QStringLiteral("ff"), QStringLiteral("a0")}));
    const QStringList pieces = hexBytes(sha256(QByteArray("abc")));
    EXPECT_EQ(pieces.size(), 32);
    EXPECT_EQ(pieces.join(QString()), sha256Hex(QStringLiteral("abc")));
    // No bytes give an empty list, not a list holding one empty string.
    EXPECT_TRUE(hexBytes(QByteArray()).isEmpty());
}

TEST(PlatformUuid, ReadsTheMachineIdAndRefusesPlaceholders)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* content;  // null: no file
        std::optional<QString> expected;
    } cases[] = {
        {"good", "0123456789abcdef0123456789abcdef\n", QStringLiteral("0123456789abcdef0123456789abcdef")},
        {"noNewline", "fedcba9876543210fedcba9876543210", QStringLiteral("fedcba9876543210fedcba9876543210")},
        {"empty", "", std::nullopt},
        {"blank", "\n", std::nullopt},
        {"uninitialized", "uninitialized\n", std::nullopt},
        {"missing", nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        // All cases share one temporary folder; the "missing" case writes nothing, so its path
        // does not exist.
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.content) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        // A trailing newline is stripped; empty contents, a lone newline and the word
        // "uninitialized" all give nullopt.
        EXPECT_EQ(platformUUID(path), c.expected) << c.name;
    }
    EXPECT_EQ(platformUUID(dir.path()), std::nullopt);  // a folder cannot be read as the id
}

TEST(DeviceIdentifier, HashesAPrefixAndThePlatformUuid)
{
    const ScopedXdgHome home;
    const QString uuid = QStringLiteral("0123456789abcdef0123456789abcdef");
    // Pinned: a different value would give every machine a new identifier.
    EXPECT_EQ(makeDeviceIdentifier(uuid),
              QStringLiteral("c33fcb90793931325621592c3fb10e6bce8698c44bd0ba805f331e12dbd96186"));
    // The identifier differs from the bare hash of the UUID, which shows a prefix is mixed in
    // before hashing.
    EXPECT_NE(makeDeviceIdentifier(uuid), sha256Hex(uuid));
    // Changing the UUID's last digit changes the identifier.
    EXPECT_NE(makeDeviceIdentifier(uuid), makeDeviceIdentifier(QStringLiteral("0123456789abcdef0123456789abcdee")));
    // With a platform UUID nothing is stored.
    EXPECT_FALSE(QFile::exists(kitSuiteFile(home)));
}

TEST(DeviceIdentifier, WithoutPlatformUuidStoresOneUuidAndKeepsIt)
{
    const ScopedXdgHome home;
    const QString first = makeDeviceIdentifier(std::nullopt);
    EXPECT_TRUE(isLowerHex64(first));
    // A second call reuses the stored UUID instead of drawing a new one.
    EXPECT_EQ(makeDeviceIdentifier(std::nullopt), first);

    // The next run reads the kit's own suite from disk.
    Defaults nextRun(kitSuiteFile(home));
    const std::optional<QString> stored = nextRun.stringValue(QStringLiteral("DeviceID"));
    ASSERT_TRUE(stored.has_value());
    // The stored UUID uses the uppercase 8-4-4-4-12 form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(*stored)
                    .hasMatch())
        << stored->toStdString();
    EXPECT_EQ(storedDeviceID(nextRun), *stored);
    // Passing the stored UUID in as if it were the platform id gives the same identifier, so the
    // fallback and the normal path hash the same way.
    EXPECT_EQ(makeDeviceIdentifier(*stored), first);
    // Nothing went into the application's own defaults.
    EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("DeviceID")));
}

TEST(DeviceIdentifier, StoredIdOfAnotherTypeIsReplaced)
{
    const ScopedXdgHome home;
    Defaults defaults(kitSuiteFile(home));
    defaults.setValue(QStringLiteral("DeviceID"), 42);
    const QString id = storedDeviceID(defaults);
    // A non-string value under DeviceID is replaced by a fresh 36-character UUID string, which is
    // written back to the same defaults.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("DeviceID")), id);
}

TEST(DeviceIdentifier, OncePerRun)
{
    const ScopedXdgHome home;  // in case this machine has no machine id
    const QString& id = deviceIdentifier();
    EXPECT_TRUE(isLowerHex64(id));
    // The identifier is computed once per process and handed out by reference.
    EXPECT_EQ(&deviceIdentifier(), &id);
    EXPECT_EQ(makeDeviceIdentifier(platformUUID()), id);
}
