#include "SupportAPI.h"

#include "Async.h"
#include "HttpClient.h"
#include "Paths.h"
#include "PrivateFolder.h"
#include "SupportDecodingError.h"
#include "SupportFileError.h"
#include "SupportJson.h"

#include <algorithm>

using namespace SupportJson;
using nlohmann::json;

namespace {

template <typename T>
struct Decoded {
    std::optional<T> value;
    std::optional<SupportDecodingError> error;
};

// Decodes an answer on the worker pool; a failure is thrown on the caller's thread.
template <typename T>
QCoro::Task<T> decodeOnPool(QByteArray bytes, T (*decode)(const json&))
{
    auto work = [bytes = std::move(bytes), decode]() -> Decoded<T> {
        try {
            return {decode(SupportJson::parse(bytes)), std::nullopt};
        } catch (const SupportDecodingError& error) {
            return {std::nullopt, error};
        }
    };
    QCoro::Task<Decoded<T>> decoding = Async::runBlocking(std::move(work));
    Decoded<T> decoded = co_await decoding;
    if (decoded.error)
        throw *decoded.error;
    co_return std::move(*decoded.value);
}

// The answer to the list request: {"tickets": [...]}.
namespace list {
struct Answer {
    QList<SupportTicket> tickets;

    static Answer fromJson(const json& value)
    {
        Answer answer;
        const json& tickets = member(value, "tickets", {});
        requireArray(tickets, QStringLiteral("tickets"));
        for (std::size_t i = 0; i < tickets.size(); ++i)
            answer.tickets.append(SupportTicket::fromJson(tickets[i], indexPath(QStringLiteral("tickets"), i)));
        return answer;
    }
};
}  // namespace list

// The answer to a reply, an address change and a closing: {"ticket": {...}}.
namespace oneTicket {
struct Answer {
    SupportTicket ticket;

    static Answer fromJson(const json& value)
    {
        return {SupportTicket::fromJson(member(value, "ticket", {}), QStringLiteral("ticket"))};
    }
};
}  // namespace oneTicket

QList<SupportTicket> listInside(const json& value)
{
    return list::Answer::fromJson(value).tickets;
}
SupportTicket ticketInside(const json& value)
{
    return oneTicket::Answer::fromJson(value).ticket;
}
SupportAPI::Created createdFrom(const json& value)
{
    return SupportAPI::Created::fromJson(value, {});
}

// The two body shapes: a Body with the uploads in upload form, made on the
// worker pool (Base64 of up to 20 MB of files takes a while), and a JSON
// value as it is.
ServiceClient::Encoder withUploads(QMap<QString, QString> fields, QList<SupportUpload> uploads)
{
    return [fields = std::move(fields), uploads = std::move(uploads)] {
        SupportAPI::Body body{fields, {}};
        for (const SupportUpload& upload : uploads)
            body.attachments.append(SupportAPI::uploadForm(upload));
        return ServiceClient::dumped(body.toJson());
    };
}
ServiceClient::Encoder asIs(json body)
{
    return [body = std::move(body)] { return ServiceClient::dumped(body); };
}

json flatObject(std::initializer_list<std::pair<const char*, QString>> entries)
{
    json object = json::object();
    for (const auto& [key, value] : entries)
        object[key] = utf8(value);
    return object;
}

// A text that is no token goes out as none.
QString tokenToSend(const QString& token)
{
    return SupportStore::isToken(token) ? token : QString();
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A name that servers and file systems take as itself: not empty, "." or
// "..", without control characters (and, for names on disk, without "/").
bool isPlainSegment(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !hasControlCharacter(name);
}

// Below the cache folder: the kit's stand-in for the user's temporary directory.
QStringList downloadFolderComponents()
{
    return {QStringLiteral("PellVesk"), QStringLiteral("VeskKit-Support")};
}

}  // namespace

SupportAPI::Created SupportAPI::Created::fromJson(const nlohmann::json& value, const QString& path)
{
    Created created;
    const QString token = text(member(value, "token", path), keyPath(path, "token"));
    // The ticket is kept; a token that could not go into a header is not.
    created.token = SupportStore::isToken(token) ? token : QString();
    created.ticket = SupportTicket::fromJson(member(value, "ticket", path), keyPath(path, "ticket"));
    return created;
}

json SupportAPI::Body::toJson() const
{
    json object = json::object();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        object[utf8(it.key())] = utf8(it.value());
    if (!attachments.isEmpty()) {
        json list = json::array();
        for (const QMap<QString, QString>& attachment : attachments) {
            json entry = json::object();
            for (auto it = attachment.cbegin(); it != attachment.cend(); ++it)
                entry[utf8(it.key())] = utf8(it.value());
            list.push_back(std::move(entry));
        }
        object["attachments"] = std::move(list);
    }
    return object;
}

QMap<QString, QString> SupportAPI::uploadForm(const SupportUpload& upload)
{
    return {{QStringLiteral("name"), upload.name},
            {QStringLiteral("contentType"), upload.contentType},
            {QStringLiteral("data"), QString::fromLatin1(upload.data.toBase64())}};
}

QString SupportAPI::downloadFolder()
{
    return Paths::cacheHome() + QLatin1Char('/') + downloadFolderComponents().join(QLatin1Char('/'));
}

std::optional<QString> SupportAPI::ticketPath(const QString& ticket, const QString& rest)
{
    // Servers resolve "." and ".." even when percent-encoded.
    if (!isPlainSegment(ticket))
        return std::nullopt;
    return QStringLiteral("api/support/tickets/") + segment(ticket) + rest;
}

template <typename T>
QCoro::Task<T> SupportAPI::exchange(SupportAPI api, std::optional<QString> encodedPath, Encoder encode,
                                    T (*decode)(const json&))
{
    if (!encodedPath)
        throw api.failure(Failure::Case::unknownTicket);
    QCoro::Task<QByteArray> sending = api.send(std::move(*encodedPath), std::move(encode));
    QByteArray answer = co_await sending;
    QCoro::Task<T> decoding = decodeOnPool<T>(std::move(answer), decode);
    T value = co_await decoding;
    co_return value;
}

QCoro::Task<SupportAPI::Created> SupportAPI::createTicket(QMap<QString, QString> fields,
                                                          QList<SupportUpload> attachments) const
{
    return exchange(*this, QStringLiteral("api/support/tickets"),
                    withUploads(std::move(fields), std::move(attachments)), &createdFrom);
}

QCoro::Task<QList<SupportTicket>> SupportAPI::listTickets(QList<SupportStore::Ref> refs) const
{
    Encoder encode = [refs = std::move(refs)] {
        json tickets = json::array();
        for (const SupportStore::Ref& ref : refs)
            tickets.push_back(flatObject({{"id", ref.id}, {"token", tokenToSend(ref.token)}}));
        return dumped(json{{"tickets", std::move(tickets)}});
    };
    return exchange(*this, QStringLiteral("api/support/tickets/list"), std::move(encode), &listInside);
}

QCoro::Task<SupportTicket> SupportAPI::reply(QString ticket, QString token, QString message,
                                             QList<SupportUpload> attachments) const
{
    return exchange(*this, ticketPath(ticket, QStringLiteral("/messages")),
                    withUploads({{QStringLiteral("token"), tokenToSend(token)}, {QStringLiteral("message"), message}},
                                std::move(attachments)),
                    &ticketInside);
}

QCoro::Task<SupportTicket> SupportAPI::setEmail(QString ticket, QString token, QString email) const
{
    return exchange(*this, ticketPath(ticket, QStringLiteral("/email")),
                    asIs(flatObject({{"token", tokenToSend(token)}, {"email", email}})), &ticketInside);
}

QCoro::Task<SupportTicket> SupportAPI::close(QString ticket, QString token) const
{
    return exchange(*this, ticketPath(ticket, QStringLiteral("/close")),
                    asIs(flatObject({{"token", tokenToSend(token)}})), &ticketInside);
}

QCoro::Task<QUrl> SupportAPI::downloadAttachment(QString ticket, SupportAttachment attachment, QString token) const
{
    const SupportAPI api = *this;
    // The id names a folder and the file name a file of ours: refuse what
    // would leave them, before anything is sent.
    const QString fileName = attachment.fileName.section(QLatin1Char('/'), -1);
    const std::optional<QString> path =
        api.ticketPath(ticket, QStringLiteral("/attachments/") + segment(attachment.id));
    if (!isPlainSegment(attachment.id) || attachment.id.contains(QLatin1Char('/')) || !isPlainSegment(fileName)
        || !path)
        throw api.failure(Failure::Case::unknownTicket);
    if (!isAllowedServer(api.server))
        throw api.failure(Failure::Case::offline);

    HttpClient::Request request = api.request(*path, api.timeouts.download);
    if (SupportStore::isToken(token))
        request.setRawHeader(QByteArrayLiteral("X-Support-Token"), token.toLatin1());
    // Never more than the service said the file holds.
    const qint64 limit = std::clamp<qint64>(attachment.size, 0, api.limits.attachment);
    QCoro::Task<HttpClient::Answer> exchanging = HttpClient::get(request, {limit, {}});
    const HttpClient::Answer answer = co_await exchanging;
    if (!answer.status)
        throw api.failure(Failure::Case::offline);
    if (*answer.status != 200)
        throw api.failure(Failure::Case::unknownTicket);

    auto write = [bytes = answer.body, folderName = attachment.id, fileName]() -> std::pair<QString, QString> {
        PrivateFolder folder = PrivateFolder::open(Paths::cacheHome(), downloadFolderComponents() << folderName);
        if (!folder.isOpen() || !folder.writeFile(fileName, bytes, 0600))
            return {QString(), folder.error()};
        return {folder.path() + QLatin1Char('/') + fileName, QString()};
    };
    QCoro::Task<std::pair<QString, QString>> writing = Async::runBlocking(std::move(write));
    const std::pair<QString, QString> written = co_await writing;
    if (written.first.isEmpty())
        throw SupportFileError(written.second);
    co_return QUrl::fromLocalFile(written.first);
}
