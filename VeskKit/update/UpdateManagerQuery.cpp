#include "UpdateManager.h"

#include "SignedTokenVerifier.h"
#include "UpdateError.h"
#include "UpdateJson.h"
#include "UpdateManagerInternal.h"

#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace UpdateManagerInternal;

namespace {

// The platform the service is asked about, and the only one a manifest may
// name: a package for another system could not be installed here.
const QString platformName = QStringLiteral("linux");
// The service's answer is a few hundred bytes; more is not its answer.
constexpr qint64 maxAnswerSize = 1024 * 1024;

}  // namespace

UpdateManager::Answer UpdateManager::Answer::decode(const QByteArray& json)
{
    const nlohmann::json fields = UpdateJson::object(json);
    Answer answer;
    answer.available = UpdateJson::requiredBool(fields, "available");
    answer.manifest = UpdateJson::optionalString(fields, "manifest");
    return answer;
}

bool UpdateManager::isAcceptedPackageAddress(const QUrl& url) const
{
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return true;
    return m_seams.allowLoopbackHttp && url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

QCoro::Task<std::optional<UpdateManifest>> UpdateManager::fetchManifest()
{
    QUrl address = m_configuration.server;
    QString path = address.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    address.setPath(path + QStringLiteral("api/update/") + m_configuration.productCode, QUrl::DecodedMode);
    // Every character outside the unreserved set is escaped, so no server
    // reads a "?", "&" or "+" of a version as part of the query's syntax.
    const auto item = [](const char* name, const QString& value) {
        return QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    address.setQuery(item("platform", platformName) + QLatin1Char('&') + item("version", m_currentVersion)
                         + QLatin1Char('&') + item("build", m_currentBuild),
                     QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        throw UpdateError::server(QStringLiteral("?"), host());

    QNetworkRequest request(address);
    request.setTransferTimeout(int(m_seams.queryIdleTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect would take the query to a place the configuration never named.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    askForPlainBytes(request);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.get(request));
    // Without a bound, Qt's network thread would take in the whole body
    // before the cut below ever runs.
    reply->setReadBufferSize(64 * 1024);
    QPointer<UpdateManager> self(this);
    // The body is taken as it arrives and cut off past its bound, and the
    // whole request has a deadline: a server that trickles a byte now and
    // then never trips the idle time-out.
    QByteArray body;
    bool tooLarge = false;
    const auto take = [&] {
        if (tooLarge || !reply->isOpen())
            return;
        body += reply->read(maxAnswerSize + 1 - body.size());
        if (body.size() > maxAnswerSize) {
            tooLarge = true;
            reply->abort();
        }
    };
    const QMetaObject::Connection reading = connect(reply.get(), &QIODevice::readyRead, this, take);
    QTimer deadline;
    deadline.setSingleShot(true);
    bool pastDeadline = false;
    connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        pastDeadline = true;
        reply->abort();
    });
    deadline.start(m_seams.queryDeadline);
    co_await reply.get();
    if (!self)
        co_return std::nullopt;
    deadline.stop();
    disconnect(reading);
    take();

    if (tooLarge)
        throw UpdateError::server(QStringLiteral("?"), host());
    // Qt reports its own idle time-out as a cancelled request; the deadline's
    // cut is the same failure.
    if (pastDeadline)
        throw std::runtime_error(reply->errorString().toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error()) || (!status.isValid() && reply->error() != QNetworkReply::NoError))
        throw std::runtime_error(reply->errorString().toStdString());
    if (!status.isValid())
        throw UpdateError::server(QStringLiteral("?"), host());
    const int code = status.toInt();
    if (code == 404)
        co_return std::nullopt;
    if (code != 200)
        throw UpdateError::server(QStringLiteral("HTTP ") + QString::number(code), host());

    const Answer answer = Answer::decode(body);
    if (!answer.available || !answer.manifest)
        co_return std::nullopt;
    const std::optional<QByteArray> payload = verifySignedToken(*answer.manifest, m_configuration.publicKey);
    if (!payload)
        throw UpdateError::invalidSignature(host());
    UpdateManifest manifest;
    try {
        manifest = UpdateManifest::decode(*payload);
    } catch (const UpdateJson::DecodingError&) {
        throw UpdateError::invalidSignature(host());
    }
    // The package comes from this address, and the browser opens it: only
    // over a connection that proves the server.
    if (!isAcceptedPackageAddress(manifest.url))
        throw UpdateError::invalidSignature(host());
    if (manifest.product.toUpper() != m_configuration.productCode)
        throw UpdateError::invalidSignature(host());
    if (manifest.platform != platformName)
        throw UpdateError::invalidSignature(host());
    const std::optional<QString> runningIdentifier = m_running.identifier();
    if (manifest.bundleId && runningIdentifier && *manifest.bundleId != *runningIdentifier)
        throw UpdateError::wrongApp();
    if (manifest.minimumSystem && !systemIsAtLeast(*manifest.minimumSystem))
        co_return std::nullopt;
    co_return manifest;
}
