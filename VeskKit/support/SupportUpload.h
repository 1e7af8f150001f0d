#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

// A file the user has chosen to send, held in memory until it is sent.
struct SupportUpload {
    // A new random id per value: two uploads of the same file stay two, so
    // removing one from a list never removes the other. Never sent.
    SupportUpload(QString name, QString contentType, QByteArray data);

    QUuid id;
    QString name;
    QString contentType;
    QByteArray data;

    friend bool operator==(const SupportUpload&, const SupportUpload&) = default;
};
