#pragma once

#include "ServiceClient.h"
#include "SupportAttachment.h"
#include "SupportStore.h"
#include "SupportTicket.h"
#include "SupportUpload.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The support desk's client for the maker's web service: create, list,
// reply, address, close and download, each one request through the kit's
// ServiceClient (whose Failure, limits, time-outs and plain post() it is).
//
//     SupportAPI api(configuration.server);
//     QList<SupportTicket> tickets = co_await api.listTickets(refs);
//
// Every operation is awaited and either gives its result or throws: a
// SupportAPI::Failure for the outcome of the HTTP exchange, SupportDecodingError
// for an answer that does not decode, SupportFileError for a download that
// cannot be written. The awaiting coroutine resumes on its own thread, which
// needs an event loop; each thread sends through a network manager of its own.
class SupportAPI : public ServiceClient {
public:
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

    using ServiceClient::ServiceClient;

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
    // "X-Support-Token" (no header for a text that is no token); writes the
    // file into downloadFolder()/AID/ under the last component of its
    // fileName and gives the file's URL.
    QCoro::Task<QUrl> downloadAttachment(QString ticket, SupportAttachment attachment, QString token) const;

    // An upload as sent: "name", "contentType" and "data" (standard Base64).
    static QMap<QString, QString> uploadForm(const SupportUpload& upload);

    // Where downloaded attachments go: a folder of this user's cache
    // (the shared /tmp is no place for them).
    static QString downloadFolder();

private:
    // One operation's exchange: POST of the body that encode makes to
    // encodedPath, then the answer read by decode off the caller's thread.
    // No path: unknownTicket, before anything is sent.
    template <typename T>
    static QCoro::Task<T> exchange(SupportAPI api, std::optional<QString> encodedPath, Encoder encode,
                                   T (*decode)(const nlohmann::json&));
    // The path of one ticket's operation; none for an id that cannot stand
    // in a path.
    static std::optional<QString> ticketPath(const QString& ticket, const QString& rest);
};
