#pragma once

#include <QByteArray>
#include <QString>

// A tunnel's own Curve25519 key pair, both halves in standard Base64 as wg writes them.
struct WireGuardKeyPair {
    QString privateKey;
    QString publicKey;

    static WireGuardKeyPair generate();
    // The pair for the given 32 secret bytes, clamped as X25519 scalars are.
    static WireGuardKeyPair fromSecret(const QByteArray& secret);
};
