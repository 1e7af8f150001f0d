#include "UpdateManager.h"

#include "UpdateError.h"
#include "UpdateManagerInternal.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace UpdateManagerInternal;

void UpdateManager::cancelDownload()
{
    if (m_downloadReply)
        m_downloadReply->abort();
}

QCoro::Task<> UpdateManager::download(const QUrl& url, const QString& destination, qint64 maxSize)
{
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error((destination + QStringLiteral(": ") + file.errorString()).toStdString());

    QNetworkRequest request(url);
    // A stalled server fails the download instead of showing progress until Cancel.
    request.setTransferTimeout(int(m_seams.downloadIdleTimeout.count()));
    askForPlainBytes(request);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.get(request));
    m_downloadReply = reply.get();
    qint64 received = 0;
    bool tooLarge = false;
    QString writeError;
    QPointer<UpdateManager> self(this);
    // The package goes to the file as it arrives, never whole into memory,
    // and no further than the manifest's size: a server must not fill the disk.
    const auto take = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || tooLarge || !writeError.isEmpty())
            return;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        received += chunk.size();
        if (received > maxSize) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            reply->abort();
            return;
        }
        if (maxSize > 0 && m_state.is(State::Case::downloading))
            setState(State::downloading(std::min(1.0, double(received) / double(maxSize))));
    };
    const QMetaObject::Connection reading = connect(reply.get(), &QIODevice::readyRead, this, take);
    co_await reply.get();
    disconnect(reading);
    if (!self)
        co_return;
    take();
    m_downloadReply = nullptr;

    if (tooLarge)
        throw UpdateError::damaged();
    if (!writeError.isEmpty())
        throw std::runtime_error((destination + QStringLiteral(": ") + writeError).toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error()) || (!status.isValid() && reply->error() != QNetworkReply::NoError))
        throw std::runtime_error(reply->errorString().toStdString());
    if (!status.isValid())
        throw UpdateError::server(QStringLiteral("HTTP 0"), host());
    if (status.toInt() != 200)
        throw UpdateError::server(QStringLiteral("HTTP ") + QString::number(status.toInt()), host());
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw std::runtime_error((destination + QStringLiteral(": ") + file.errorString()).toStdString());
    file.close();
}
