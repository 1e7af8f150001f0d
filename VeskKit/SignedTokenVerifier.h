#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Signed data from the web service: Base64URL(payload) "." Base64URL(r || s), an
// ECDSA P-256 signature over SHA-256 of the payload bytes.

// The payload when the token is well formed and its signature verifies with
// publicKey (standard Base64 of a DER SubjectPublicKeyInfo of a P-256 key);
// nothing otherwise, without saying why.
std::optional<QByteArray> verifySignedToken(const QString& token, const QString& publicKey);

// Base64URL or standard Base64, "=" padding optional; nothing when invalid.
std::optional<QByteArray> base64URLDecode(const QString& text);

// Standard Base64 exactly: the length a multiple of four, padding only at the
// end, no white space or other characters.
std::optional<QByteArray> base64Decode(const QString& text);
