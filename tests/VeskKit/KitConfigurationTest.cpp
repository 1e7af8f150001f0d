/*
 * Checks that the KitConfiguration constructor upper-cases the product code with full Unicode
 * mapping that does not depend on the locale, and that it stores the other fields as given. It
 * also checks that productionServer() returns one shared HTTPS URL with no path or query. The last
 * test decodes productionPublicKey() with base64Decode and parses it with OpenSSL to confirm a
 * P-256 key. withCode fixes every argument except the code, so each case tests only the
 * product-code mapping.
 */
#include "KitConfiguration.h"
#include "SignedTokenVerifier.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <thread>

namespace {

// The app, server and key are fixed, so a failure in the table can only come from the product
// code.
KitConfiguration withCode(const QString& code)
{
    return KitConfiguration(VeskApp::pell, code, QUrl(QStringLiteral("https://example.test")), QStringLiteral("k"));
}

}  // namespace

TEST(KitConfiguration, UpperCasesTheProductCodeOnlyInTheConstructor)
{
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"pell", "PELL"},   {"PELL", "PELL"},
        {"Pell2", "PELL2"}, {"straße", "STRASSE"},  // full mapping, not one character for one
        {"", ""},
    };
    // Streaming c.given into the assertion labels a failure with its input; "straße" has six
    // characters but "STRASSE" has seven, so the mapping can change the length.
    for (const auto& c : cases)
        EXPECT_EQ(withCode(QString::fromUtf8(c.given)).productCode, QString::fromUtf8(c.stored)) << c.given;

    KitConfiguration config = withCode(QStringLiteral("pell"));
    // Assigning the public field skips the constructor, so the value stays lower-case:
    // upper-casing happens only at construction, not on later writes.
    config.productCode = QStringLiteral("lower");
    EXPECT_EQ(config.productCode, QStringLiteral("lower"));
}

TEST(KitConfiguration, UpperCasingIgnoresTheUsersLocale)
{
    const QLocale before;
    // Turkish rules map "i" to a dotted capital I, so this locale shows whether the constructor
    // uses locale-aware casing.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString code = withCode(QStringLiteral("pixi")).productCode;
    // The default is restored before the check, so a failure cannot leave Turkish in place for
    // later tests.
    QLocale::setDefault(before);
    EXPECT_EQ(code, QStringLiteral("PIXI"));  // no dotted capital I
}

TEST(KitConfiguration, KeepsTheOtherFieldsAsGiven)
{
    const QUrl server(QStringLiteral("https://example.test"));
    const KitConfiguration config(VeskApp::orrin, QStringLiteral("orr"), server, QStringLiteral("key text"));
    EXPECT_EQ(config.app, VeskApp::orrin);
    EXPECT_EQ(config.server, server);
    EXPECT_EQ(config.publicKey, QStringLiteral("key text"));

    KitConfiguration copy = config;
    copy.server = QUrl(QStringLiteral("https://other.test"));
    EXPECT_EQ(config.server, server);  // copies are independent
}

TEST(KitConfiguration, ProductionServerIsOneHttpsHostWithoutPath)
{
    const QUrl* seen[2] = {};
    // Two threads race on the first call; equal addresses show that every caller gets the same
    // object, not one per thread.
    std::thread a([&] { seen[0] = &KitConfiguration::productionServer(); });
    std::thread b([&] { seen[1] = &KitConfiguration::productionServer(); });
    a.join();
    b.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], &KitConfiguration::productionServer());

    const QUrl& url = KitConfiguration::productionServer();
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(url.host().isEmpty());
    // A bare "/" path is accepted as well, because URL parsing may keep one after the host.
    EXPECT_TRUE(url.path().isEmpty() || url.path() == QStringLiteral("/")) << url.path().toStdString();
    EXPECT_TRUE(url.query().isEmpty());
}

TEST(KitConfiguration, ProductionPublicKeyIsAP256SubjectPublicKeyInfo)
{
    const QString key = KitConfiguration::productionPublicKey();
    // 91 DER bytes give 30 full groups of three plus one byte, and each group is four Base64
    // characters, so (30 + 1) × 4 = 124 characters, ending in two '='.
    EXPECT_EQ(key.size(), 124);
    const std::optional<QByteArray> der = base64Decode(key);
    ASSERT_TRUE(der.has_value());
    ASSERT_EQ(der->size(), 91);

    // d2i_PUBKEY moves the cursor forward, so a separate pointer is passed instead of der's own
    // data pointer.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der->constData());
    EVP_PKEY* pkey = d2i_PUBKEY(nullptr, &cursor, long(der->size()));
    ASSERT_NE(pkey, nullptr);
    char group[64] = {};
    size_t length = 0;
    EXPECT_EQ(EVP_PKEY_get_base_id(pkey), EVP_PKEY_EC);
    ASSERT_EQ(EVP_PKEY_get_group_name(pkey, group, sizeof group, &length), 1);
    // "prime256v1" is OpenSSL's group name for the P-256 curve.
    EXPECT_STREQ(group, "prime256v1");
    EVP_PKEY_free(pkey);
}
