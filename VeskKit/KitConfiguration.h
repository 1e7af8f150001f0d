#pragma once

#include "VeskApp.h"

#include <QString>
#include <QUrl>

// Which of the maker's apps hosts the kit, its product code towards the web
// service, where that service is, and the key that verifies update manifests.
// A plain value: every holder keeps its own copy.
struct KitConfiguration {
    // Stores productCode upper-cased (full Unicode mapping, independent of the
    // user's locale); the other fields as given.
    KitConfiguration(VeskApp app, const QString& productCode, const QUrl& server, const QString& publicKey);

    VeskApp app;
    // Upper-cased by the constructor only; assigning later stores the text as given.
    QString productCode;
    // Base URL of the web service; consumers append their endpoint's path.
    QUrl server;
    // Standard Base64 of the DER SubjectPublicKeyInfo of a P-256 key.
    QString publicKey;

    // The web service of this build (HTTPS, scheme and host only). Built once, on
    // first use; a malformed build setting stops the program there.
    static const QUrl& productionServer();
    // The manifest verification key of this build (124 Base64 characters).
    static QString productionPublicKey();
};
