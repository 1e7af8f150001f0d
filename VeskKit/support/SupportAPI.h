#pragma once

#include "SupportAttachment.h"
#include "SupportStore.h"
#include "SupportTicket.h"
#include "SupportUpload.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

// The kit's client for the maker's web service: the support desk's requests
// and one plain POST for the error reports. A small value that holds the base
// URL; it keeps no other state, caches, retries and logs nothing.
//
//     SupportAPI api(configuration.server);
//     QList<SupportTicket> tickets = co_await api.listTickets(refs);
//
// Every operation is awaited and either gives its result or throws: a
// SupportAPI::Failure for the outcome of the HTTP exchange, SupportDecodingError
// for an answer that does not decode, SupportFileError for a download that
// cannot be written. The awaiting coroutine resumes on its own thread, which
// needs an event loop; each thread sends through a network manager of its own.
class SupportAPI {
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

    // The body of the two requests that can carry files.
    struct Body {
        // Top-level keys with their texts.
        QMap<QString, QString> fields;
        // Under "attachments", written only when there is at least one.
        QList<QMap<QString, QString>> attachments;

        nlohmann::json toJson() const;
    };

    // The answer to the creation of a ticket.
    struct Created {
        // The new ticket's access token: every later request for it carries it.
        QString token;
        SupportTicket ticket;

        static Created fromJson(const nlohmann::json& value, const QString& path);
        friend bool operator==(const Created&, const Created&) = default;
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

    explicit SupportAPI(QUrl server);
    SupportAPI(QUrl server, Timeouts timeouts);

    // Base URL of the web service; each operation appends its path.
    QUrl server;
    Timeouts timeouts;
    Limits limits;

    // POST "api/support/tickets" with fields and the uploads.
    QCoro::Task<Created> createTicket(QMap<QString, QString> fields, QList<SupportUpload> attachments) const;
    // POST "api/support/tickets/list" with every reference, in order.
    QCoro::Task<QList<SupportTicket>> listTickets(QList<SupportStore::Ref> refs) const;
    // POST "api/support/tickets/ID/messages".
    QCoro::Task<SupportTicket> reply(QString ticket, QString token, QString message,
                                     QList<SupportUpload> attachments) const;
    // POST "api/support/tickets/ID/email"; the empty address stops the e-mails.
    QCoro::Task<SupportTicket> setEmail(QString ticket, QString token, QString email) const;
    // POST "api/support/tickets/ID/close".
    QCoro::Task<SupportTicket> close(QString ticket, QString token) const;
    // GET "api/support/tickets/ID/attachments/AID" with the token in
    // "X-Support-Token" (no header for a text that is no token); writes the file into downloadFolder()/AID/ under the
    // last component of its fileName and gives the file's URL.
    QCoro::Task<QUrl> downloadAttachment(QString ticket, SupportAttachment attachment, QString token) const;
    // POST of any JSON body to path below server; the answer's bytes of any
    // 2xx status, unread.
    QCoro::Task<QByteArray> post(QString path, nlohmann::json body) const;

    // The no-connection text naming host, in the kit language.
    static QString noConnectionText(const QString& host);
    // The no-connection text for this client's server.
    QString noConnectionText() const;

    // Whether requests may go to server at all: HTTPS, or plain HTTP to a
    // literal loopback address (127.0.0.0/8, ::1). The tokens travel in the
    // bodies and headers, so nothing else may carry them.
    static bool isAllowedServer(const QUrl& server);

    // An upload as sent: "name", "contentType" and "data" (standard Base64).
    static QMap<QString, QString> uploadForm(const SupportUpload& upload);

    // Where downloaded attachments go: a folder of this user's cache
    // (the shared /tmp is no place for them).
    static QString downloadFolder();

    // The one date rule of every answer: a JSON text read by parseDate();
    // a SupportDecodingError otherwise ("Datum: " and the text as read).
    static QDateTime decodeDate(const nlohmann::json& value, const QString& path);
    // A date in the internet date-time form (2025-03-04T10:11:12.123+01:00),
    // after two edits: a fraction longer than three digits is cut to three,
    // and a text without a zone is read as UTC.
    static std::optional<QDateTime> parseDate(const QString& text);

private:
    // The URL of an already percent-encoded path below server.
    QUrl endpoint(const QString& encodedPath) const;
    Failure failure(Failure::Case kind, int code = 0) const;
    // Makes a request body; none when it cannot be written as JSON.
    using Encoder = std::function<std::optional<QByteArray>()>;
    // POST with a body made by encode on the worker pool.
    QCoro::Task<QByteArray> send(QString encodedPath, Encoder encode) const;
    // The path of one ticket's operation, or unknownTicket for an id that
    // cannot stand in a path.
    QString ticketPath(const QString& ticket, const QString& rest) const;
};
