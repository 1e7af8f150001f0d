/*
 * Sends JSON POSTs to paths below one configured server and turns each outcome into either the
 * answer's bytes or a Failure. post splits and percent-encodes the path, wraps the body in an
 * Encoder and hands both to send. send checks the server, builds a request that follows no
 * redirect, encodes the body off the calling thread, posts it and sorts the HTTP status into a
 * Failure case. A Failure keeps its host only for the user text, which message() builds in the kit
 * language of the moment it is called, while what() stays fixed English.
 */
#include "ServiceClient.h"

#include "Async.h"
#include "KitLanguage.h"

#include <QStringList>

#include <stdexcept>

namespace {

// Fixed English texts for what(), one per case; they name no host and do not follow the kit
// language.
const char* caseText(ServiceClient::Failure::Case kind)
{
    switch (kind) {
    case ServiceClient::Failure::Case::server:
        return "support request failed: HTTP status";
    case ServiceClient::Failure::Case::offline:
        return "support request failed: no HTTP answer";
    case ServiceClient::Failure::Case::tooMany:
        return "support request failed: too many requests";
    case ServiceClient::Failure::Case::rejected:
        return "support request failed: rejected";
    case ServiceClient::Failure::Case::unknownTicket:
        return "support request failed: unknown ticket";
    }
    return "support request failed";
}

}  // namespace

// The code is zeroed for every case but server, so two offline failures compare equal whatever
// code a caller passed.
ServiceClient::Failure::Failure(Case kind, QString host, int code)
    : m_case(kind)
    , m_host(std::move(host))
    , m_code(kind == Case::server ? code : 0)
{}

QString ServiceClient::Failure::message() const
{
    switch (m_case) {
    case Case::offline:
        return noConnectionText(m_host);
    case Case::server:
        // A server failure reads like the offline text with its status added, e.g. "... in a
        // moment. (HTTP 503)".
        return noConnectionText(m_host) + QStringLiteral(" (HTTP %1)").arg(m_code);
    case Case::tooMany:
        return kitText(QStringLiteral("Gerade zu viele Nachrichten – bitte in ein paar Minuten noch einmal."),
                       QStringLiteral("Too many messages right now – please try again in a few minutes."));
    case Case::rejected:
    case Case::unknownTicket:
        return kitText(QStringLiteral("Bitte prüf deine Angaben."), QStringLiteral("Please check your entries."));
    }
    return noConnectionText(m_host);
}

const char* ServiceClient::Failure::what() const noexcept
{
    return caseText(m_case);
}

ServiceClient::ServiceClient(QUrl server)
    : ServiceClient(std::move(server), Timeouts())
{}

ServiceClient::ServiceClient(QUrl server, Timeouts timeouts)
    : server(std::move(server))
    , timeouts(timeouts)
{}

QString ServiceClient::noConnectionText(const QString& host)
{
    return kitText(QStringLiteral("Keine Verbindung zu ") + host + QStringLiteral(". Versuch es gleich noch einmal."),
                   QStringLiteral("No connection to ") + host + QStringLiteral(". Please try again in a moment."));
}

QString ServiceClient::noConnectionText() const
{
    return noConnectionText(server.host());
}

bool ServiceClient::isAllowedServer(const QUrl& server)
{
    return HttpClient::isAllowedServer(server);
}

QString ServiceClient::segment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::optional<QByteArray> ServiceClient::dumped(const nlohmann::json& body)
{
    try {
        const std::string text = body.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
}

HttpClient::Request ServiceClient::request(const QString& encodedPath, std::chrono::milliseconds transferTimeout) const
{
    HttpClient::Request request(HttpClient::below(server, encodedPath));
    request.transferTimeout = transferTimeout;
    request.redirects = HttpClient::Request::Redirects::notFollowed;
    return request;
}

ServiceClient::Failure ServiceClient::failure(Failure::Case kind, int code) const
{
    return Failure(kind, server.host(), code);
}

QCoro::Task<QByteArray> ServiceClient::send(QString encodedPath, Encoder encode) const
{
    // Checked before any encoding, so a disallowed server costs no Base64 work and surfaces as
    // offline, like a network failure.
    if (!isAllowedServer(server))
        throw failure(Failure::Case::offline);
    HttpClient::Request post = request(encodedPath, timeouts.post);
    post.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));

    // Base64 of up to 20 MB of files takes a while: not on the caller's thread.
    QCoro::Task<std::optional<QByteArray>> encoding = Async::runBlocking(std::move(encode));
    std::optional<QByteArray> body = co_await encoding;
    if (!body)
        throw std::invalid_argument("the request body cannot be written as JSON");
    // Each thread sends through a network manager of its own: the GUI thread's
    // serves the support manager, a reporter thread's its reports.
    QCoro::Task<HttpClient::Answer> exchanging =
        HttpClient::post(post, std::move(*body), {limits.answer, timeouts.deadline});
    const HttpClient::Answer answer = co_await exchanging;
    if (!answer.status)
        throw failure(Failure::Case::offline);
    const int status = *answer.status;
    // Any 2xx returns the body unread; 429, 404 and 400 map to their own cases, and every other
    // status, 3xx included since redirects are not followed, becomes server with the status kept,
    // e.g. 500 gives code 500.
    if (status >= 200 && status <= 299)
        co_return answer.body;
    if (status == 429)
        throw failure(Failure::Case::tooMany);
    if (status == 404)
        throw failure(Failure::Case::unknownTicket);
    if (status == 400)
        throw failure(Failure::Case::rejected);
    throw failure(Failure::Case::server, status);
}

QCoro::Task<QByteArray> ServiceClient::post(QString path, nlohmann::json body) const
{
    // The caller's value may be gone by the time this resumes.
    const ServiceClient client = *this;
    QStringList segments;
    // Each piece is encoded on its own, so "api/errors" stays two segments and only the split's
    // own "/" separates them; a leading or doubled "/" yields empty segments that the join keeps.
    for (const QString& part : path.split(QLatin1Char('/')))
        segments.append(segment(part));
    // The body moves into the encoder, so its serialisation happens on the worker, not here.
    Encoder encode = [body = std::move(body)] { return dumped(body); };
    QCoro::Task<QByteArray> sending = client.send(segments.join(QLatin1Char('/')), std::move(encode));
    QByteArray answer = co_await sending;
    co_return answer;
}
