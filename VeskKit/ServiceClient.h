#pragma once

#include "HttpClient.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// The kit's way to the maker's web service: a POST of a JSON body to a path
// below the configured server, and how an exchange with it can go wrong.
// The support desk (SupportAPI) and the error reporter both send through it.
// A small value that holds the base URL; it keeps no other state, caches,
// retries and logs nothing.
//
//     ServiceClient service(configuration.server);
//     co_await service.post(QStringLiteral("api/errors"), body);
//
// Every request is awaited and either gives the answer's bytes or throws a
// ServiceClient::Failure. The awaiting coroutine resumes on its own thread,
// which needs an event loop; each thread sends through a network manager of
// its own.
class ServiceClient {
public:
    // How an HTTP exchange went wrong. Equal when the case is (and, for
    // server, the code); the host only serves the text.
    class Failure : public std::exception {
    public:
        enum class Case {
            // An HTTP status no other case covers.
            server,
            // No HTTP answer: no connection, no name, a secure-connection
            // failure, the time-out, an abort; also a server we may not reach.
            offline,
            // 429.
            tooMany,
            // 400.
            rejected,
            // 404 on a POST; anything but 200 on the download; an id that
            // cannot be used in a path or as a name.
            unknownTicket,
        };

        Failure(Case kind, QString host, int code = 0);

        Case kind() const { return m_case; }
        // The status of a server failure; 0 otherwise.
        int code() const { return m_code; }
        // The text for the user, in the kit language of this moment.
        QString message() const;
        const char* what() const noexcept override;

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && (a.m_case != Case::server || a.m_code == b.m_code);
        }

    private:
        Case m_case;
        QString m_host;
        int m_code;
    };

    // The POSTs wait 120 s and the download 60 s without progress before they
    // count as offline; a POST that trickles on is given up after deadline as
    // a whole. Tests shorten them.
    struct Timeouts {
        std::chrono::milliseconds post{120000};
        std::chrono::milliseconds download{60000};
        std::chrono::milliseconds deadline{300000};
    };

    // How much of an answer is taken at most: a body past its bound is cut
    // off while it arrives and counts as offline, like a time-out. An
    // attachment may be no larger than its advertised size, and never larger
    // than attachment.
    struct Limits {
        qint64 answer = 16 * 1024 * 1024;
        qint64 attachment = 100 * 1024 * 1024;
    };

    explicit ServiceClient(QUrl server);
    ServiceClient(QUrl server, Timeouts timeouts);

    // Base URL of the web service; each request appends its path.
    QUrl server;
    Timeouts timeouts;
    Limits limits;

    // POST of any JSON body to path below server (each of its segments
    // percent-encoded); the answer's bytes of any 2xx status, unread.
    QCoro::Task<QByteArray> post(QString path, nlohmann::json body) const;

    // Makes a request body; none when it cannot be written as JSON.
    using Encoder = std::function<std::optional<QByteArray>()>;
    // POST to an already percent-encoded path with a body made by encode on
    // the worker pool: the bytes of a 2xx answer; a Failure for any other
    // outcome, std::invalid_argument for a body that cannot be written.
    QCoro::Task<QByteArray> send(QString encodedPath, Encoder encode) const;

    // The no-connection text naming host, in the kit language.
    static QString noConnectionText(const QString& host);
    // The no-connection text for this client's server.
    QString noConnectionText() const;

    // Whether requests may go to server at all: HTTPS, or plain HTTP to a
    // literal loopback address (127.0.0.0/8, ::1). Tokens and reports travel
    // in the bodies and headers, so nothing else may carry them.
    static bool isAllowedServer(const QUrl& server);

    // The text as one percent-encoded path segment: a "/", "?", "#" or "%"
    // inside it cannot add, end or change segments.
    static QString segment(const QString& text);
    // The compact JSON text of body; none when it holds a text that is not UTF-8.
    static std::optional<QByteArray> dumped(const nlohmann::json& body);

protected:
    // A request to an already percent-encoded path below server that follows
    // no redirect: the tokens travel in bodies and headers, and a redirect
    // could hand them to another host.
    HttpClient::Request request(const QString& encodedPath, std::chrono::milliseconds transferTimeout) const;
    Failure failure(Failure::Case kind, int code = 0) const;
};
