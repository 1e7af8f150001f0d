#pragma once

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QStringList>

// What the updater's own sources share; nobody else includes this.
namespace UpdateManagerInternal {

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Failures below HTTP: no connection, a refused certificate, a time-out.
inline bool isTransportError(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Bodies come as they are sent, so that their bounds count what arrives: a
// header of our own also keeps Qt from inflating a compressed answer, which
// it could only fail on past the bound and end at the idle time-out.
inline void askForPlainBytes(QNetworkRequest& request)
{
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
}

// Only bin, libexec and share at the top, each a real folder.
inline bool hasInstallLayout(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList own{QStringLiteral("bin"), QStringLiteral("libexec"), QStringLiteral("share")};
    for (const QString& entry : entries) {
        const QFileInfo info(folder + QLatin1Char('/') + entry);
        if (!own.contains(entry) || info.isSymLink() || !info.isDir())
            return false;
    }
    return true;
}

}  // namespace UpdateManagerInternal
