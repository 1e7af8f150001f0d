/*
 * Builds one SupportTicket from a JSON object of the web service's answer. Each scalar field is
 * read through the SupportJson helpers with its own path, and then each message through
 * SupportMessage::fromJson. Any value that fails a helper ends the whole decode with the error the
 * helpers throw; a partial ticket is never returned.
 */
#include "SupportTicket.h"

#include "SupportJson.h"

#include <nlohmann/json.hpp>

using namespace SupportJson;

SupportTicket SupportTicket::fromJson(const nlohmann::json& value, const QString& path)
{
    SupportTicket ticket;
    ticket.id = text(member(value, "id", path), keyPath(path, "id"));
    ticket.number = integer(member(value, "number", path), keyPath(path, "number"));
    ticket.kind = text(member(value, "kind", path), keyPath(path, "kind"));
    ticket.subject = text(member(value, "subject", path), keyPath(path, "subject"));
    ticket.status = text(member(value, "status", path), keyPath(path, "status"));
    ticket.email = text(member(value, "email", path), keyPath(path, "email"));
    ticket.createdOn = SupportJson::date(member(value, "createdOn", path), keyPath(path, "createdOn"));
    ticket.lastMessageOn = SupportJson::date(member(value, "lastMessageOn", path), keyPath(path, "lastMessageOn"));
    // Unlike a message's attachments, messages goes through member() and requireArray, so it is
    // not optional. Each element's path carries its index, so an error can name the message it
    // came from.
    const QString listPath = keyPath(path, "messages");
    const nlohmann::json& messages = member(value, "messages", path);
    requireArray(messages, listPath);
    for (std::size_t i = 0; i < messages.size(); ++i)
        ticket.messages.append(SupportMessage::fromJson(messages[i], indexPath(listPath, i)));
    return ticket;
}
