#include "HttpClient.h"

#include "HttpReplyHolder.h"
#include "ThreadNetwork.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

QCoro::Task<HttpClient::Answer> HttpClient::get(QNetworkRequest request, Bounds bounds, Sink sink, Started started)
{
    return exchange(threadNetwork(), std::move(request), std::nullopt, bounds, std::move(sink), std::move(started));
}

QCoro::Task<HttpClient::Answer> HttpClient::get(QNetworkAccessManager& network, QNetworkRequest request, Bounds bounds,
                                                Sink sink, Started started)
{
    return exchange(network, std::move(request), std::nullopt, bounds, std::move(sink), std::move(started));
}

QCoro::Task<HttpClient::Answer> HttpClient::post(QNetworkRequest request, QByteArray body, Bounds bounds)
{
    return exchange(threadNetwork(), std::move(request), std::move(body), bounds, {}, {});
}

QCoro::Task<HttpClient::Answer> HttpClient::exchange(QNetworkAccessManager& network, QNetworkRequest request,
                                                     std::optional<QByteArray> body, Bounds bounds, Sink sink,
                                                     Started started)
{
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    const HttpReplyHolder reply(body ? network.post(request, *body) : network.get(request));
    QNetworkReply* const raw = reply.get();
    if (bounds.readBuffer > 0)
        raw->setReadBufferSize(bounds.readBuffer);
    if (started)
        started(raw);

    // The body is taken as it arrives, so that a hostile or broken server
    // cannot fill the memory or the disk: one byte past the bound and the
    // rest is not waited for. Shared with the handler, which may outlive
    // this frame by a moment.
    struct Received {
        QByteArray bytes;
        qint64 count = 0;
        bool cutOff = false;
        bool stopped = false;
        // The status of an answer whose body no caller wants: the exchange
        // ends as soon as the status is known, so an endless error body
        // costs nothing.
        std::optional<int> statusOnly;
    };
    const auto received = std::make_shared<Received>();
    const qint64 limit = std::max<qint64>(bounds.limit, 0);
    const bool everyStatus = bounds.everyStatus;
    const auto take = [raw, received, limit, everyStatus, sink] {
        if (received->cutOff || received->stopped || received->statusOnly || !raw->isOpen())
            return;  // cut off, stopped, or aborted
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!everyStatus && status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
            received->statusOnly = status.toInt();
            raw->abort();
            return;
        }
        // No more than one byte past the bound is ever read.
        const QByteArray piece = raw->read(std::min(raw->bytesAvailable(), limit + 1 - received->count));
        received->count += piece.size();
        if (received->count > limit) {
            received->cutOff = true;
            received->bytes.clear();
            raw->abort();
            return;
        }
        if (!sink) {
            received->bytes.append(piece);
        } else if (!piece.isEmpty() && !sink(piece)) {
            received->stopped = true;
            raw->abort();
        }
    };
    const QMetaObject::Connection reading = QObject::connect(raw, &QIODevice::readyRead, raw, take);
    QTimer deadline;
    deadline.setSingleShot(true);
    if (bounds.deadline.count() > 0) {
        QObject::connect(&deadline, &QTimer::timeout, raw, [raw] { raw->abort(); });
        deadline.start(bounds.deadline);
    }

    co_await raw;
    Answer answer;
    if (!reply.get()) {
        answer.error = QNetworkReply::OperationCanceledError;
        co_return answer;
    }
    deadline.stop();
    QObject::disconnect(reading);
    take();
    answer.cutOff = received->cutOff;
    answer.error = raw->error();
    answer.errorString = raw->errorString();
    if (received->statusOnly) {
        answer.status = received->statusOnly;
        co_return answer;
    }
    if (!received->cutOff && !received->stopped && answeredOverHttp(*raw)) {
        answer.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = std::move(received->bytes);
    }
    co_return answer;
}

bool HttpClient::answeredOverHttp(const QNetworkReply& reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply.error();
    return error == QNetworkReply::NoError || error == QNetworkReply::ProxyAuthenticationRequiredError
           || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

bool HttpClient::isAllowedServer(const QUrl& server)
{
    if (!server.isValid() || server.host().isEmpty())
        return false;
    if (server.scheme() == QLatin1String("https"))
        return true;
    if (server.scheme() != QLatin1String("http"))
        return false;
    QHostAddress address;
    return address.setAddress(server.host()) && address.isLoopback();
}

QUrl HttpClient::below(const QUrl& server, const QString& encodedPath)
{
    QUrl url = server;
    QString path = server.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + encodedPath, QUrl::StrictMode);
    return url;
}
