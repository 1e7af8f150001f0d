/*
 * Tests base64URLDecode, base64Decode and verifySignedToken. A token is two Base64URL pieces
 * separated by dots, payload then signature, and the key is Base64 SPKI DER text. The verifier
 * returns the decoded payload only when a raw 64-byte P-256 ECDSA signature over the decoded
 * payload bytes checks out against a P-256 key. The helpers generate keys, export SPKI DER, sign
 * with SHA-256 into DER, and convert that to the r||s form the tokens carry. The fixture gives
 * each test a new key, a 52-byte payload and the matching key text.
 */
#include "SignedTokenVerifier.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// EVP_EC_gen returns null for a curve name it does not know; PKey frees the key with
// EVP_PKEY_free.
PKey ecKey(const char* curve)
{
    return PKey(EVP_EC_gen(curve), &EVP_PKEY_free);
}

QByteArray spki(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    // When *der is null, i2d_PUBKEY allocates the buffer itself, so the bytes are copied into a
    // QByteArray before OPENSSL_free.
    const int length = i2d_PUBKEY(key, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

QString keyText(EVP_PKEY* key)
{
    // Standard alphabet with padding, the form of key text the verifier accepts.
    return QString::fromLatin1(spki(key).toBase64());
}

QByteArray derSign(EVP_PKEY* key, const QByteArray& message)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key);
    size_t length = 0;
    // The first call, with a null buffer, reports the largest possible size; the second call
    // writes the signature and sets length to its real size, which can be smaller, hence the
    // resize.
    EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.constData()),
                   size_t(message.size()));
    QByteArray signature(int(length), '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    signature.resize(int(length));
    return signature;
}

// r || s, each 32 bytes big-endian.
QByteArray rawSign(EVP_PKEY* key, const QByteArray& message)
{
    const QByteArray der = derSign(key, message);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, long(der.size()));
    QByteArray raw(64, '\0');
    // BN_bn2binpad left-pads with zeros to 32 bytes, so a short r or s still fills its fixed half.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(sig);
    return raw;
}

QString b64url(const QByteArray& bytes, bool padded = false)
{
    // By default the output is URL-alphabet and unpadded; padded adds the trailing '='.
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded)
        options |= QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(bytes.toBase64(options));
}

class SignedTokenVerifier : public ::testing::Test {
protected:
    PKey key = ecKey("P-256");
    // 52 bytes: its Base64 ends in padding, so padded and bare forms differ.
    QByteArray payload = QByteArrayLiteral("{\"product\":\"PELL\",\"version\":\"1.2\",\"build\":\"7\"}xyz..");
    QString publicKey = keyText(key.get());
    QString token(const QByteArray& data, const QByteArray& signature) const
    {
        // The signature is not tied to the data, so tests can pair any payload with any signature
        // bytes.
        return b64url(data) + QLatin1Char('.') + b64url(signature);
    }
    QString goodToken() const { return token(payload, rawSign(key.get(), payload)); }
};

}  // namespace

TEST(Base64URLDecode, StrictTable)
{
    const struct {
        const char* text;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray()},
        {"TQ", QByteArray("M")},
        {"TQ==", QByteArray("M")},
        {"TWE", QByteArray("Ma")},
        {"TWE=", QByteArray("Ma")},
        {"TWFu", QByteArray("Man")},
        {"-_8", QByteArray("\xfb\xff", 2)},
        {"+/8", QByteArray("\xfb\xff", 2)},  // standard Base64 decodes as well
        {"T", std::nullopt},                 // a remainder of one is never valid
        {"TWFuT", std::nullopt},
        {"TW E", std::nullopt},
        {"TWE\n", std::nullopt},
        {" TWE", std::nullopt},
        {"TQ=A", std::nullopt},  // a digit after padding
        {"=TWE", std::nullopt},
        {"TQ===", std::nullopt},
        {"TQ==TWFu", std::nullopt},  // padding inside the text
        {"TW*u", std::nullopt},
    };
    // std::optional's == compares nullopt with nullopt and a value with a value, so one check
    // covers both kinds of row.
    for (const auto& c : cases)
        EXPECT_EQ(base64URLDecode(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
}

TEST(Base64Decode, AddsNoPaddingAndTakesNoUrlAlphabet)
{
    // base64Decode is the strict counterpart: it needs the padding and refuses the URL alphabet,
    // unlike base64URLDecode.
    EXPECT_EQ(base64Decode(QStringLiteral("TWE=")), QByteArray("Ma"));
    EXPECT_EQ(base64Decode(QStringLiteral("TWE")), std::nullopt);
    EXPECT_EQ(base64Decode(QStringLiteral("-_8=")), std::nullopt);
    EXPECT_EQ(base64Decode(QStringLiteral("+/8=")), QByteArray("\xfb\xff", 2));
}

TEST_F(SignedTokenVerifier, GoodTokenGivesThePayload)
{
    EXPECT_EQ(verifySignedToken(goodToken(), publicKey), payload);
}

TEST_F(SignedTokenVerifier, EmptyPiecesAreDropped)
{
    const QString a = b64url(payload), b = b64url(rawSign(key.get(), payload));
    // Leading, trailing and repeated dots create only empty pieces; once those are dropped, each
    // variant leaves the same two pieces.
    for (const QString& variant : {QStringLiteral(".%1.%2").arg(a, b), QStringLiteral("%1.%2.").arg(a, b),
                                   QStringLiteral("%1..%2").arg(a, b), QStringLiteral("..%1...%2..").arg(a, b)})
        EXPECT_EQ(verifySignedToken(variant, publicKey), payload) << variant.toStdString();
}

TEST_F(SignedTokenVerifier, PaddingIsOptional)
{
    const QByteArray signature = rawSign(key.get(), payload);
    const QString padded = b64url(payload, true) + QLatin1Char('.') + b64url(signature, true);
    // 52 bytes leave a remainder of one after groups of three, so the padded payload ends in "==";
    // this check keeps the test from passing without any padding.
    ASSERT_TRUE(padded.contains(QLatin1Char('=')));
    EXPECT_EQ(verifySignedToken(padded, publicKey), payload);
    EXPECT_EQ(verifySignedToken(goodToken(), publicKey), payload);
}

TEST_F(SignedTokenVerifier, RefusesMalformedTokens)
{
    const QString good = goodToken();
    // section(…, 1) returns everything after the first dot, which is the signature piece.
    const QString signature = good.section(QLatin1Char('.'), 1);
    // These cases cover three non-empty pieces, one piece, an empty token, only dots, a character
    // outside the alphabet, and an "e30" payload that decodes but was not signed.
    const QString cases[] = {
        good + QStringLiteral(".") + signature,  // three pieces, the first two would verify
        good.section(QLatin1Char('.'), 0, 0),    // one piece
        QString(),
        QStringLiteral("..."),
        good.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".*") + signature.mid(1),
        QStringLiteral("e30") + QLatin1Char('.') + signature,  // another payload
    };
    for (const QString& token : cases)
        EXPECT_EQ(verifySignedToken(token, publicKey), std::nullopt) << token.toStdString();
}

TEST_F(SignedTokenVerifier, RefusesSignaturesOfTheWrongFormOrOverTheWrongBytes)
{
    const QByteArray der = derSign(key.get(), payload);
    // The DER form of a P-256 signature is longer than 64 bytes, and only the raw r||s form is
    // accepted.
    EXPECT_GT(der.size(), 64);
    EXPECT_EQ(verifySignedToken(token(payload, der), publicKey), std::nullopt);

    // Signed over the Base64URL text instead of the decoded bytes.
    const QByteArray overText = rawSign(key.get(), b64url(payload).toLatin1());
    // Refusing this shows that the verifier hashes the decoded payload bytes, not the text as it
    // appears in the token.
    EXPECT_EQ(verifySignedToken(token(payload, overText), publicKey), std::nullopt);

    const QByteArray raw = rawSign(key.get(), payload);
    // Signatures of 63 and 65 bytes are refused, as are all-zero and all-0xff signatures, whose r
    // and s fall outside the range 1 to n−1 that ECDSA requires.
    EXPECT_EQ(verifySignedToken(token(payload, raw.left(63)), publicKey), std::nullopt);
    EXPECT_EQ(verifySignedToken(token(payload, raw + '\0'), publicKey), std::nullopt);
    EXPECT_EQ(verifySignedToken(token(payload, QByteArray(64, '\0')), publicKey), std::nullopt);
    EXPECT_EQ(verifySignedToken(token(payload, QByteArray(64, '\xff')), publicKey), std::nullopt);

    // Signed by another P-256 key.
    const PKey other = ecKey("P-256");
    EXPECT_EQ(verifySignedToken(token(payload, rawSign(other.get(), payload)), publicKey), std::nullopt);
}

TEST_F(SignedTokenVerifier, OneChangedPayloadByteFails)
{
    const QByteArray raw = rawSign(key.get(), payload);
    for (int at : {0, int(payload.size()) / 2, int(payload.size()) - 1}) {
        QByteArray changed = payload;
        // The lowest bit is flipped at bytes 0, 26 and 51 of the 52-byte payload.
        changed[at] = char(changed[at] ^ 0x01);
        EXPECT_EQ(verifySignedToken(token(changed, raw), publicKey), std::nullopt) << at;
    }
}

TEST_F(SignedTokenVerifier, RefusesKeysThatAreNotP256InStrictBase64)
{
    // Keys on other curves, signing the token themselves.
    for (const char* curve : {"P-384", "secp256k1", "P-521"}) {
        const PKey otherCurve = ecKey(curve);
        ASSERT_TRUE(otherCurve) << curve;
        // Each key signs its own token, so a refusal comes from the key's curve, not from a
        // signature mismatch.
        EXPECT_EQ(verifySignedToken(token(payload, rawSign(otherCurve.get(), payload)), keyText(otherCurve.get())),
                  std::nullopt)
            << curve;
    }
    const PKey rsa(EVP_RSA_gen(2048), &EVP_PKEY_free);
    // An RSA key is refused outright.
    EXPECT_EQ(verifySignedToken(goodToken(), keyText(rsa.get())), std::nullopt);

    const QString good = goodToken();
    QString withBreak = publicKey;
    // A PEM-style break after 64 characters, a trailing newline and shortened padding are each
    // refused, so the key text must be strict Base64.
    withBreak.insert(64, QLatin1Char('\n'));
    EXPECT_EQ(verifySignedToken(good, withBreak), std::nullopt);
    EXPECT_EQ(verifySignedToken(good, publicKey + QLatin1Char('\n')), std::nullopt);
    EXPECT_EQ(verifySignedToken(good, publicKey.chopped(1)), std::nullopt);  // without its padding

    QByteArray trailing = spki(key.get());
    trailing.append('\0');
    // A stray byte after valid DER is refused, so the whole key text must decode to exactly one
    // SPKI.
    EXPECT_EQ(verifySignedToken(good, QString::fromLatin1(trailing.toBase64())), std::nullopt);
    EXPECT_EQ(verifySignedToken(good, QString()), std::nullopt);
}

TEST(SignedTokenKeys, UrlSafeKeyTextIsRefused)
{
    // Find a key whose Base64 has a "+" or "/" to write it in the URL alphabet.
    for (int attempt = 0; attempt < 50; ++attempt) {
        PKey key = ecKey("P-256");
        const QString text = keyText(key.get());
        if (!text.contains(QLatin1Char('+')) && !text.contains(QLatin1Char('/')))
            continue;
        const QByteArray payload("{}");
        const QString token = b64url(payload) + QLatin1Char('.') + b64url(rawSign(key.get(), payload));
        // First the standard text is shown to verify, so the later refusal can only come from the
        // changed alphabet.
        ASSERT_EQ(verifySignedToken(token, text), payload);
        QString urlSafe = text;
        urlSafe.replace(QLatin1Char('+'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('_'));
        EXPECT_EQ(verifySignedToken(token, urlSafe), std::nullopt);
        return;
    }
    FAIL() << "no key with '+' or '/' in 50 attempts";
}
