/*
 * Makes WireGuard key pairs through the libcrypto function table. generate draws 32 random bytes
 * and passes them to fromSecret, which clamps them, derives the X25519 public key and returns both
 * halves in Base64. Any failure, a secret of the wrong size included, aborts the process instead
 * of returning a pair.
 */
#include "WireGuardKeyPair.h"

#include "LibCrypto.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr int kKeySize = 32;

[[noreturn]] void cryptoUnavailable()
{
    // Without a working X25519 and random source no key can be made at all.
    std::abort();
}

const LibCrypto& crypto()
{
    const LibCrypto* library = libCrypto();
    if (!library)
        cryptoUnavailable();
    return *library;
}

}  // namespace

WireGuardKeyPair WireGuardKeyPair::generate()
{
    QByteArray secret(kKeySize, '\0');
    if (crypto().RAND_bytes(reinterpret_cast<unsigned char*>(secret.data()), kKeySize) != 1)
        cryptoUnavailable();
    WireGuardKeyPair pair = fromSecret(secret);
    secret.fill('\0');
    return pair;
}

WireGuardKeyPair WireGuardKeyPair::fromSecret(const QByteArray& secret)
{
    if (secret.size() != kKeySize)
        cryptoUnavailable();
    QByteArray clamped = secret;
    // X25519 clamping clears the low three bits of the first byte, clears the top bit of the last
    // and sets the bit below it; clamping twice changes nothing, so a stored private key gives the
    // same pair again.
    clamped[0] = static_cast<char>(static_cast<unsigned char>(clamped[0]) & 0xF8);
    clamped[31] = static_cast<char>((static_cast<unsigned char>(clamped[31]) & 0x3F) | 0x40);

    std::unique_ptr<EVP_PKEY, decltype(&::EVP_PKEY_free)> key(
        crypto().EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(clamped.constData()), kKeySize),
        crypto().EVP_PKEY_free);
    if (!key)
        cryptoUnavailable();
    QByteArray publicBytes(kKeySize, '\0');
    size_t length = kKeySize;
    if (crypto().EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicBytes.data()), &length)
            != 1
        || length != kKeySize)
        cryptoUnavailable();

    WireGuardKeyPair pair{QString::fromLatin1(clamped.toBase64()), QString::fromLatin1(publicBytes.toBase64())};
    clamped.fill('\0');
    return pair;
}
