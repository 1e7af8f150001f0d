#include "SupportAPI.h"

#include "Async.h"
#include "HttpClient.h"
#include "KitLanguage.h"
#include "Paths.h"
#include "PrivateFolder.h"
#include "SupportDecodingError.h"
#include "SupportFileError.h"
#include "SupportJson.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <stdexcept>

using namespace SupportJson;
using nlohmann::json;

namespace {

// No redirect is followed: the tokens travel in bodies and headers, and a
// redirect could hand them to another host.
void keepToServer(HttpClient::Request& request)
{
    request.redirects = HttpClient::Request::Redirects::notFollowed;
}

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

std::optional<QByteArray> dumped(const json& body)
{
    try {
        const std::string text = body.dump();
        return QByteArray(text.data(), qsizetype(text.size()));
    } catch (const json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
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

QString segment(const QString& id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

const char* caseText(SupportAPI::Failure::Case kind)
{
    switch (kind) {
    case SupportAPI::Failure::Case::server:
        return "support request failed: HTTP status";
    case SupportAPI::Failure::Case::offline:
        return "support request failed: no HTTP answer";
    case SupportAPI::Failure::Case::tooMany:
        return "support request failed: too many requests";
    case SupportAPI::Failure::Case::rejected:
        return "support request failed: rejected";
    case SupportAPI::Failure::Case::unknownTicket:
        return "support request failed: unknown ticket";
    }
    return "support request failed";
}

// Reads the form "YYYY-MM-DDTHH:MM:SS" with a fraction of digits exactly when
// withFraction, then "Z" or "+HH:MM"/"-HH:MM", and nothing else. QDateTime's own
// ISO reading is more forgiving ("+0100", a date alone) than the service's rule.
class InternetDateTimeReader {
public:
    explicit InternetDateTimeReader(const QString& text)
        : m_text(text)
    {}

    std::optional<QDateTime> read(bool withFraction)
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
        if (!number(4, year) || !literal(u'-') || !number(2, month) || !literal(u'-') || !number(2, day)
            || !literal(u'T') || !number(2, hour) || !literal(u':') || !number(2, minute) || !literal(u':')
            || !number(2, second))
            return std::nullopt;
        if (withFraction && !fraction(millisecond))
            return std::nullopt;
        int offsetSeconds = 0;
        if (literal(u'Z')) {
            offsetSeconds = 0;
        } else if (m_position < m_text.size() && (m_text[m_position] == u'+' || m_text[m_position] == u'-')) {
            const int sign = m_text[m_position] == u'+' ? 1 : -1;
            ++m_position;
            int offsetHours = 0, offsetMinutes = 0;
            if (!number(2, offsetHours) || !literal(u':') || !number(2, offsetMinutes) || offsetHours > 23
                || offsetMinutes > 59)
                return std::nullopt;
            offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
        } else {
            return std::nullopt;
        }
        if (m_position != m_text.size())
            return std::nullopt;
        const QDate date(year, month, day);
        const QTime time(hour, minute, second, millisecond);
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
    }

private:
    bool literal(char16_t expected)
    {
        if (m_position >= m_text.size() || m_text[m_position] != expected)
            return false;
        ++m_position;
        return true;
    }

    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    bool number(int digits, int& result)
    {
        result = 0;
        for (int i = 0; i < digits; ++i) {
            if (m_position >= m_text.size() || !isDigit(m_text[m_position]))
                return false;
            result = result * 10 + (m_text[m_position].unicode() - u'0');
            ++m_position;
        }
        return true;
    }

    // A point and at least one digit; the first three give the milliseconds.
    bool fraction(int& millisecond)
    {
        if (!literal(u'.'))
            return false;
        int digits = 0;
        int scale = 100;
        millisecond = 0;
        while (m_position < m_text.size() && isDigit(m_text[m_position])) {
            if (digits < 3) {
                millisecond += (m_text[m_position].unicode() - u'0') * scale;
                scale /= 10;
            }
            ++digits;
            ++m_position;
        }
        return digits > 0;
    }

    const QString& m_text;
    qsizetype m_position = 0;
};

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

QDateTime SupportAPI::decodeDate(const nlohmann::json& value, const QString& path)
{
    const QString asRead = text(value, path);
    if (std::optional<QDateTime> date = parseDate(asRead))
        return *date;
    throw SupportDecodingError(SupportDecodingError::Kind::dataCorrupted, path, QStringLiteral("Datum: ") + asRead);
}

std::optional<QDateTime> SupportAPI::parseDate(const QString& text)
{
    // Compiled once per thread (a list of 500 tickets holds thousands of
    // dates), and never shared between threads that decode at once.
    // Unicode digits, as the service's own rule counts them.
    thread_local const QRegularExpression fraction(QStringLiteral("\\.\\d+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    thread_local const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString copy = text;
    const QRegularExpressionMatch longFraction = fraction.match(copy);
    if (longFraction.hasMatch() && longFraction.capturedLength() > 4)
        copy.replace(longFraction.capturedStart(), longFraction.capturedLength(), longFraction.captured().left(4));
    if (!zone.match(copy).hasMatch())
        copy.append(QLatin1Char('Z'));
    return InternetDateTimeReader(copy).read(copy.contains(QLatin1Char('.')));
}

SupportAPI::Failure::Failure(Case kind, QString host, int code)
    : m_case(kind)
    , m_host(std::move(host))
    , m_code(kind == Case::server ? code : 0)
{}

QString SupportAPI::Failure::message() const
{
    switch (m_case) {
    case Case::offline:
        return noConnectionText(m_host);
    case Case::server:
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

const char* SupportAPI::Failure::what() const noexcept
{
    return caseText(m_case);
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

SupportAPI::SupportAPI(QUrl server)
    : SupportAPI(std::move(server), Timeouts())
{}

SupportAPI::SupportAPI(QUrl server, Timeouts timeouts)
    : server(std::move(server))
    , timeouts(timeouts)
{}

QString SupportAPI::noConnectionText(const QString& host)
{
    return kitText(QStringLiteral("Keine Verbindung zu ") + host + QStringLiteral(". Versuch es gleich noch einmal."),
                   QStringLiteral("No connection to ") + host + QStringLiteral(". Please try again in a moment."));
}

QString SupportAPI::noConnectionText() const
{
    return noConnectionText(server.host());
}

bool SupportAPI::isAllowedServer(const QUrl& server)
{
    return HttpClient::isAllowedServer(server);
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

QUrl SupportAPI::endpoint(const QString& encodedPath) const
{
    return HttpClient::below(server, encodedPath);
}

SupportAPI::Failure SupportAPI::failure(Failure::Case kind, int code) const
{
    return Failure(kind, server.host(), code);
}

QString SupportAPI::ticketPath(const QString& ticket, const QString& rest) const
{
    // Servers resolve "." and ".." even when percent-encoded.
    if (!isPlainSegment(ticket))
        throw failure(Failure::Case::unknownTicket);
    return QStringLiteral("api/support/tickets/") + segment(ticket) + rest;
}

QCoro::Task<QByteArray> SupportAPI::send(QString encodedPath, Encoder encode) const
{
    if (!isAllowedServer(server))
        throw failure(Failure::Case::offline);
    HttpClient::Request request(endpoint(encodedPath));
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.transferTimeout = timeouts.post;

    // Base64 of up to 20 MB of files takes a while: not on the caller's thread.
    QCoro::Task<std::optional<QByteArray>> encoding = Async::runBlocking(std::move(encode));
    std::optional<QByteArray> body = co_await encoding;
    if (!body)
        throw std::invalid_argument("the request body cannot be written as JSON");
    // Each thread sends through a network manager of its own: the GUI thread's
    // serves the support manager, a reporter thread's its reports.
    keepToServer(request);
    QCoro::Task<HttpClient::Answer> exchanging =
        HttpClient::post(request, std::move(*body), {limits.answer, timeouts.deadline});
    const HttpClient::Answer answer = co_await exchanging;
    if (!answer.status)
        throw failure(Failure::Case::offline);
    const int status = *answer.status;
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

QCoro::Task<QByteArray> SupportAPI::post(QString path, json body) const
{
    // The caller's value may be gone by the time this resumes.
    const SupportAPI api = *this;
    QStringList segments;
    for (const QString& part : path.split(QLatin1Char('/')))
        segments.append(segment(part));
    const QString encodedPath = segments.join(QLatin1Char('/'));
    Encoder encode = [body = std::move(body)] { return dumped(body); };
    QCoro::Task<QByteArray> sending = api.send(encodedPath, std::move(encode));
    QByteArray answer = co_await sending;
    co_return answer;
}

QCoro::Task<SupportAPI::Created> SupportAPI::createTicket(QMap<QString, QString> fields,
                                                          QList<SupportUpload> attachments) const
{
    const SupportAPI api = *this;
    Encoder encode = [fields = std::move(fields), attachments = std::move(attachments)] {
        Body body{fields, {}};
        for (const SupportUpload& upload : attachments)
            body.attachments.append(uploadForm(upload));
        return dumped(body.toJson());
    };
    const QString path = QStringLiteral("api/support/tickets");
    QCoro::Task<QByteArray> sending = api.send(path, std::move(encode));
    QByteArray answer = co_await sending;
    QCoro::Task<Created> decoding = decodeOnPool<Created>(std::move(answer), &createdFrom);
    Created created = co_await decoding;
    co_return created;
}

QCoro::Task<QList<SupportTicket>> SupportAPI::listTickets(QList<SupportStore::Ref> refs) const
{
    const SupportAPI api = *this;
    Encoder encode = [refs = std::move(refs)] {
        json tickets = json::array();
        for (const SupportStore::Ref& ref : refs)
            tickets.push_back(flatObject({{"id", ref.id}, {"token", tokenToSend(ref.token)}}));
        return dumped(json{{"tickets", std::move(tickets)}});
    };
    const QString path = QStringLiteral("api/support/tickets/list");
    QCoro::Task<QByteArray> sending = api.send(path, std::move(encode));
    QByteArray answer = co_await sending;
    QCoro::Task<QList<SupportTicket>> decoding = decodeOnPool<QList<SupportTicket>>(std::move(answer), &listInside);
    QList<SupportTicket> tickets = co_await decoding;
    co_return tickets;
}

QCoro::Task<SupportTicket> SupportAPI::reply(QString ticket, QString token, QString message,
                                             QList<SupportUpload> attachments) const
{
    const SupportAPI api = *this;
    const QString path = api.ticketPath(ticket, QStringLiteral("/messages"));
    Encoder encode = [token = std::move(token), message = std::move(message), attachments = std::move(attachments)] {
        Body body{{{QStringLiteral("token"), tokenToSend(token)}, {QStringLiteral("message"), message}}, {}};
        for (const SupportUpload& upload : attachments)
            body.attachments.append(uploadForm(upload));
        return dumped(body.toJson());
    };
    QCoro::Task<QByteArray> sending = api.send(path, std::move(encode));
    QByteArray answer = co_await sending;
    QCoro::Task<SupportTicket> decoding = decodeOnPool<SupportTicket>(std::move(answer), &ticketInside);
    SupportTicket changed = co_await decoding;
    co_return changed;
}

QCoro::Task<SupportTicket> SupportAPI::setEmail(QString ticket, QString token, QString email) const
{
    const SupportAPI api = *this;
    const QString path = api.ticketPath(ticket, QStringLiteral("/email"));
    Encoder encode = [body = flatObject({{"token", tokenToSend(token)}, {"email", email}})] { return dumped(body); };
    QCoro::Task<QByteArray> sending = api.send(path, std::move(encode));
    QByteArray answer = co_await sending;
    QCoro::Task<SupportTicket> decoding = decodeOnPool<SupportTicket>(std::move(answer), &ticketInside);
    SupportTicket changed = co_await decoding;
    co_return changed;
}

QCoro::Task<SupportTicket> SupportAPI::close(QString ticket, QString token) const
{
    const SupportAPI api = *this;
    const QString path = api.ticketPath(ticket, QStringLiteral("/close"));
    Encoder encode = [body = flatObject({{"token", tokenToSend(token)}})] { return dumped(body); };
    QCoro::Task<QByteArray> sending = api.send(path, std::move(encode));
    QByteArray answer = co_await sending;
    QCoro::Task<SupportTicket> decoding = decodeOnPool<SupportTicket>(std::move(answer), &ticketInside);
    SupportTicket changed = co_await decoding;
    co_return changed;
}

QCoro::Task<QUrl> SupportAPI::downloadAttachment(QString ticket, SupportAttachment attachment, QString token) const
{
    const SupportAPI api = *this;
    // The id names a folder and the file name a file of ours: refuse what
    // would leave them, before anything is sent.
    const QString fileName = attachment.fileName.section(QLatin1Char('/'), -1);
    if (!isPlainSegment(attachment.id) || attachment.id.contains(QLatin1Char('/')) || !isPlainSegment(fileName))
        throw api.failure(Failure::Case::unknownTicket);
    const QString path = api.ticketPath(ticket, QStringLiteral("/attachments/") + segment(attachment.id));
    if (!isAllowedServer(api.server))
        throw api.failure(Failure::Case::offline);

    HttpClient::Request request(api.endpoint(path));
    if (SupportStore::isToken(token))
        request.setRawHeader(QByteArrayLiteral("X-Support-Token"), token.toLatin1());
    request.transferTimeout = api.timeouts.download;
    keepToServer(request);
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
