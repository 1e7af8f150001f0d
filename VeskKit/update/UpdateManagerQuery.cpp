#include "UpdateManager.h"

#include "HttpClient.h"
#include "SignedTokenVerifier.h"
#include "UpdateError.h"
#include "UpdateJson.h"

#include <stdexcept>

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
    return m_seams.allowLoopbackHttp && url.scheme() == QLatin1String("http")
           && HttpClient::isLoopbackAddress(url.host());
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

    HttpClient::Request request(address);
    request.transferTimeout = m_seams.queryIdleTimeout;
    request.alwaysNetwork = true;
    // A redirect would take the query to a place the configuration never named.
    request.redirects = HttpClient::Request::Redirects::notFollowed;
    // The body is taken as it arrives and cut off past its bound (Qt's network
    // thread holding no more than 64 KiB ahead of it), and the whole request
    // has a deadline: a server that trickles a byte now and then never trips
    // the idle time-out.
    QPointer<UpdateManager> self(this);
    QCoro::Task<HttpClient::Answer> asking = HttpClient::get(
        m_network, request,
        {.limit = maxAnswerSize, .deadline = m_seams.queryDeadline, .readBuffer = 64 * 1024, .everyStatus = true});
    const HttpClient::Answer answer = co_await asking;
    if (!self)
        co_return std::nullopt;

    if (answer.cutOff)
        throw UpdateError::server(QStringLiteral("?"), host());
    // Qt reports its own idle time-out as a cancelled request; the deadline's
    // cut is the same failure. An exchange that ended without error and
    // without an HTTP status had no answer the updater can read.
    if (!answer.status && answer.error != HttpClient::noError)
        throw std::runtime_error(answer.errorString.toStdString());
    if (!answer.status)
        throw UpdateError::server(QStringLiteral("?"), host());
    const int code = *answer.status;
    if (code == 404)
        co_return std::nullopt;
    if (code != 200)
        throw UpdateError::server(QStringLiteral("HTTP ") + QString::number(code), host());

    const Answer decoded = Answer::decode(answer.body);
    if (!decoded.available || !decoded.manifest)
        co_return std::nullopt;
    const std::optional<QByteArray> payload = verifySignedToken(*decoded.manifest, m_configuration.publicKey);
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
