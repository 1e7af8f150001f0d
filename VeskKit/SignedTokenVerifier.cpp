/*
 * Checks tokens of the form payload.signature against a P-256 public key and returns the payload
 * only on success. verifySignedToken decodes both Base64URL pieces and the standard-Base64 key,
 * parses the key as a DER SubjectPublicKeyInfo restricted to P-256, rewrites the 64-byte raw
 * signature into the DER ECDSA form OpenSSL verifies and checks it with SHA-256. Every failing
 * step, an absent crypto library included, returns nothing.
 */
#include "SignedTokenVerifier.h"

#include "LibCrypto.h"

#include <QStringList>

#include <array>
#include <cstring>
#include <memory>

namespace {

// Value of a standard Base64 digit, -1 for anything else.
int digitValue(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u'/')
        return 63;
    return -1;
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&::EVP_PKEY_free)>;

// A DER SubjectPublicKeyInfo that holds an EC key on P-256 and nothing after it.
PKey p256KeyFromDer(const LibCrypto& crypto, const QByteArray& der)
{
    PKey none(nullptr, crypto.EVP_PKEY_free);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    const unsigned char* const end = cursor + der.size();
    PKey key(crypto.d2i_PUBKEY(nullptr, &cursor, long(der.size())), crypto.EVP_PKEY_free);
    // cursor must stop exactly at end: trailing bytes after an otherwise valid key make the whole
    // key unusable.
    if (!key || cursor != end)
        return none;
    if (crypto.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
        return none;
    char group[64] = {};
    size_t groupLength = 0;
    if (crypto.EVP_PKEY_get_group_name(key.get(), group, sizeof group, &groupLength) != 1)
        return none;
    // Either name for the curve is accepted; an EC key on any other group is refused.
    if (std::strcmp(group, "prime256v1") != 0 && std::strcmp(group, "P-256") != 0)
        return none;
    return key;
}

// The raw r || s form of a P-256 signature in the DER form OpenSSL verifies.
std::optional<QByteArray> derSignature(const LibCrypto& crypto, const QByteArray& raw)
{
    if (raw.size() != 64)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    std::unique_ptr<ECDSA_SIG, decltype(&::ECDSA_SIG_free)> signature(crypto.ECDSA_SIG_new(), crypto.ECDSA_SIG_free);
    BIGNUM* r = crypto.BN_bin2bn(bytes, 32, nullptr);
    BIGNUM* s = crypto.BN_bin2bn(bytes + 32, 32, nullptr);
    // Until set0 succeeds the signature object does not own r and s, so they are freed here by
    // hand; after success they belong to it.
    if (!signature || !r || !s || crypto.ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        crypto.BN_free(r);
        crypto.BN_free(s);
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int length = crypto.i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0)
        return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(der), length);
    // i2d allocated der through OpenSSL, so it goes back through CRYPTO_free once copied into the
    // QByteArray.
    crypto.CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
    return result;
}

bool verifies(const LibCrypto& crypto, EVP_PKEY* key, const QByteArray& derSig, const QByteArray& payload)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> context(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
    if (!context || crypto.EVP_DigestVerifyInit(context.get(), nullptr, crypto.EVP_sha256(), nullptr, key) != 1)
        return false;
    return crypto.EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(derSig.constData()),
                                   size_t(derSig.size()), reinterpret_cast<const unsigned char*>(payload.constData()),
                                   size_t(payload.size()))
           == 1;
}

}  // namespace

std::optional<QByteArray> base64Decode(const QString& text)
{
    // Our own decoder: OpenSSL's skips white space and keeps padding bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype at = 0; at < text.size(); at += 4) {
        const bool lastQuad = at + 4 == text.size();
        std::array<int, 4> values{};
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = text.at(at + i).unicode();
            if (c == u'=') {
                // Padding only in the last two places of the last quad.
                if (!lastQuad || i < 2)
                    return std::nullopt;
                ++padding;
                values[size_t(i)] = 0;
                continue;
            }
            if (padding > 0)
                return std::nullopt;  // a digit after "="
            const int value = digitValue(c);
            if (value < 0)
                return std::nullopt;
            values[size_t(i)] = value;
        }
        // Four 6-bit values form 24 bits and padding drops the low bytes. For "TWE=": 19, 22, 4, 0
        // give 0x4D6100, so padding 1 appends 0x4D and 0x61, "Ma".
        const quint32 group =
            quint32(values[0]) << 18 | quint32(values[1]) << 12 | quint32(values[2]) << 6 | quint32(values[3]);
        out.append(char((group >> 16) & 0xFF));
        if (padding < 2)
            out.append(char((group >> 8) & 0xFF));
        if (padding < 1)
            out.append(char(group & 0xFF));
    }
    return out;
}

std::optional<QByteArray> base64URLDecode(const QString& text)
{
    QString standard = text;
    standard.replace(QLatin1Char('-'), QLatin1Char('+'));
    standard.replace(QLatin1Char('_'), QLatin1Char('/'));
    // Padding is restored here: "TQ" becomes "TQ=="; a length of 1 modulo 4 gets three "=" and is
    // refused because padding lands in place 1.
    while (standard.size() % 4 != 0)
        standard.append(QLatin1Char('='));
    return base64Decode(standard);
}

std::optional<QByteArray> verifySignedToken(const QString& token, const QString& publicKey)
{
    // Empty pieces are skipped, so a token needs exactly two non-empty parts between its dots.
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<QByteArray> payload = base64URLDecode(pieces.at(0));
    const std::optional<QByteArray> rawSignature = base64URLDecode(pieces.at(1));
    if (!payload || !rawSignature)
        return std::nullopt;
    // The key uses standard Base64 and must be padded exactly, unlike the token's pieces.
    const std::optional<QByteArray> keyBytes = base64Decode(publicKey);
    if (!keyBytes)
        return std::nullopt;
    const LibCrypto* crypto = libCrypto();
    if (!crypto)
        return std::nullopt;
    const PKey key = p256KeyFromDer(*crypto, *keyBytes);
    if (!key)
        return std::nullopt;
    const std::optional<QByteArray> signature = derSignature(*crypto, *rawSignature);
    if (!signature || !verifies(*crypto, key.get(), *signature, *payload))
        return std::nullopt;
    return payload;
}
