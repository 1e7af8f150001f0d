#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

// OpenSSL's libcrypto, opened when a hash, a signature or a key is first
// needed rather than by every start of the program. The members are the
// library's functions under their own names: crypto->EVP_sha256().
#define PV_LIBCRYPTO_CALLS(X)       \
    X(BN_bin2bn)                    \
    X(BN_free)                      \
    X(CRYPTO_free)                  \
    X(ECDSA_SIG_free)               \
    X(ECDSA_SIG_new)                \
    X(ECDSA_SIG_set0)               \
    X(EVP_DigestFinal_ex)           \
    X(EVP_DigestInit_ex)            \
    X(EVP_DigestUpdate)             \
    X(EVP_DigestVerify)             \
    X(EVP_DigestVerifyInit)         \
    X(EVP_MD_CTX_free)              \
    X(EVP_MD_CTX_new)               \
    X(EVP_PKEY_free)                \
    X(EVP_PKEY_get_base_id)         \
    X(EVP_PKEY_get_group_name)      \
    X(EVP_PKEY_get_raw_public_key)  \
    X(EVP_PKEY_new_raw_private_key) \
    X(EVP_sha256)                   \
    X(RAND_bytes)                   \
    X(d2i_PUBKEY)                   \
    X(i2d_ECDSA_SIG)

struct LibCrypto {
#define PV_LIBCRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    PV_LIBCRYPTO_CALLS(PV_LIBCRYPTO_MEMBER)
#undef PV_LIBCRYPTO_MEMBER
};

// The library, opened once; null when it cannot be opened or lacks one of
// the calls (then nothing can be hashed, verified or made with it).
const LibCrypto* libCrypto();
