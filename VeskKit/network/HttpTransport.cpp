// The network module: the kit's exchanges on Qt Network, opened by HttpClient
// at the first request so that the program's start loads none of it.
#include "HttpTransport.h"

#include "HttpReplyHolder.h"
#include "NetworkReplies.h"
#include "ThreadNetwork.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

QNetworkRequest qtRequest(const HttpClient::Request& asked)
{
    QNetworkRequest request(asked.url);
    for (const auto& [name, value] : asked.headers)
        request.setRawHeader(name, value);
    if (asked.transferTimeout.count() > 0)
        request.setTransferTimeout(int(asked.transferTimeout.count()));
    if (asked.redirects) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             *asked.redirects == HttpClient::Request::Redirects::notFollowed
                                 ? QNetworkRequest::ManualRedirectPolicy
                                 : QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    if (asked.alwaysNetwork)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bound counts what arrives, and Qt inflates nothing past it.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    return request;
}

QCoro::Task<HttpClient::Answer> exchange(QObject* network, HttpClient::Request asked, std::optional<QByteArray> body,
                                         HttpClient::Bounds bounds, HttpClient::Sink sink, HttpClient::Started started)
{
    using Answer = HttpClient::Answer;
    auto* manager = qobject_cast<QNetworkAccessManager*>(network);
    QNetworkAccessManager& through = manager ? *manager : threadNetwork();
    const QNetworkRequest request = qtRequest(asked);
    const HttpReplyHolder reply(body ? through.post(request, *body) : through.get(request));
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

QObject* newNetwork()
{
    return new QNetworkAccessManager;
}

void abort(QObject* reply)
{
    if (auto* running = qobject_cast<QNetworkReply*>(reply))
        running->abort();
}

bool isLoopbackAddress(const QString& host)
{
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

const HttpTransport transport{exchange, newNetwork, abort, isLoopbackAddress};

}  // namespace

bool answeredOverHttp(const QNetworkReply& reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply.error();
    return error == QNetworkReply::NoError || error == QNetworkReply::ProxyAuthenticationRequiredError
           || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

extern "C" PV_NETWORK_EXPORT const HttpTransport* pellveskHttpTransport()
{
    static_assert(HttpClient::noError == QNetworkReply::NoError);
    static_assert(HttpClient::unknownNetworkError == QNetworkReply::UnknownNetworkError);
    return &transport;
}
