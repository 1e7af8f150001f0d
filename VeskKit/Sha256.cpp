/*
 * Computes SHA-256 through the libcrypto functions LibCrypto exposes: a Sha256 owns one digest
 * context that is initialised at construction, fed by add and finished by digest, in that order.
 * of and hexOfFile wrap that sequence for memory and for files read in 1 MiB blocks, and sha256
 * treats an unavailable hash as fatal.
 */
#include "Sha256.h"

#include "LibCrypto.h"

#include <QFile>

#include <stdexcept>

namespace {

constexpr qint64 fileBlockSize = 1024 * 1024;

}  // namespace

struct Sha256::Context {
    explicit Context(const LibCrypto& library)
        : crypto(library)
        , md(library.EVP_MD_CTX_new(), library.EVP_MD_CTX_free)
    {}
    const LibCrypto& crypto;
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> md;
};

Sha256::Sha256()
{
    const LibCrypto* crypto = libCrypto();
    if (!crypto)
        throw std::runtime_error("SHA-256 is not available");
    m_context = std::make_unique<Context>(*crypto);
    // A missing context and a failed init both throw, so every constructed hasher holds a ready
    // SHA-256 context.
    if (!m_context->md || crypto->EVP_DigestInit_ex(m_context->md.get(), crypto->EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, size_t size)
{
    if (m_context->crypto.EVP_DigestUpdate(m_context->md.get(), data, size) != 1)
        throw std::runtime_error("SHA-256 failed");
}

QByteArray Sha256::digest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_context->crypto.EVP_DigestFinal_ex(m_context->md.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

QByteArray Sha256::of(const QByteArray& bytes)
{
    Sha256 hasher;
    hasher.add(bytes.constData(), size_t(bytes.size()));
    return hasher.digest();
}

QString Sha256::hexOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    Sha256 hasher;
    // One buffer is reused for every read; a short read passes on only its n bytes.
    QByteArray block(int(fileBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), fileBlockSize);
        if (n < 0)
            throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
        // A read of 0 is end of file; an empty file ends here at once and yields the digest of no
        // bytes.
        if (n == 0)
            break;
        hasher.add(block.constData(), size_t(n));
    }
    return hexBytes(hasher.digest()).join(QString());
}

QByteArray sha256(const QByteArray& bytes)
{
    // A libcrypto without SHA-256 is a broken installation, not a state to go on in.
    try {
        return Sha256::of(bytes);
    } catch (const std::runtime_error&) {
        qFatal("SHA-256 is not available from the crypto library");
    }
}

QString sha256Hex(const QString& text)
{
    return hexBytes(sha256(text.toUtf8())).join(QString());
}

QStringList hexBytes(const QByteArray& digest)
{
    QStringList pieces;
    pieces.reserve(digest.size());
    for (const char byte : digest)
        pieces.append(QString::asprintf("%02x", unsigned(static_cast<unsigned char>(byte))));
    return pieces;
}
