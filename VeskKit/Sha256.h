#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The kit's one SHA-256 (OpenSSL's libcrypto): of a piece of memory at once, or
// fed block by block for a file too large to hold.
class Sha256 {
public:
    // Throws std::runtime_error when the crypto library offers no SHA-256.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, size_t size);
    // The 32-byte digest; the hasher takes nothing more after it.
    QByteArray digest();

    // SHA-256 of bytes.
    static QByteArray of(const QByteArray& bytes);
    // SHA-256 of the whole file at path as 64 lowercase hex digits, read in
    // blocks; throws std::runtime_error naming the path when it cannot be read.
    static QString hexOfFile(const QString& path);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// SHA-256 of bytes.
QByteArray sha256(const QByteArray& bytes);
// SHA-256 of the text's UTF-8 bytes as 64 lowercase hex digits.
QString sha256Hex(const QString& text);
// One two-digit lowercase hex text per byte ("0a" for 10), in order.
QStringList hexBytes(const QByteArray& digest);
