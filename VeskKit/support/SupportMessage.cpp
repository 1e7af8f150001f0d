/*
 * Builds one SupportMessage from a JSON object of the web service's answer. The id, staff flag,
 * text and creation date are read through the SupportJson helpers, and then each attachment
 * through SupportAttachment::fromJson. Every read gets a path built from the caller's path, so a
 * decoding error can say which value failed.
 */
#include "SupportMessage.h"

#include "SupportJson.h"

#include <nlohmann/json.hpp>

using namespace SupportJson;

SupportMessage SupportMessage::fromJson(const nlohmann::json& value, const QString& path)
{
    SupportMessage message;
    message.id = SupportJson::text(member(value, "id", path), keyPath(path, "id"));
    message.fromStaff = boolean(member(value, "fromStaff", path), keyPath(path, "fromStaff"));
    message.text = SupportJson::text(member(value, "text", path), keyPath(path, "text"));
    message.createdOn = SupportJson::date(member(value, "createdOn", path), keyPath(path, "createdOn"));
    // Unlike the other fields, attachments is looked up with find rather than member(). A missing
    // key or a null therefore leaves the list empty, and only a present value must be an array.
    const auto attachments = value.find("attachments");
    if (attachments != value.end() && !attachments->is_null()) {
        const QString listPath = keyPath(path, "attachments");
        requireArray(*attachments, listPath);
        for (std::size_t i = 0; i < attachments->size(); ++i)
            message.attachments.append(SupportAttachment::fromJson((*attachments)[i], indexPath(listPath, i)));
    }
    return message;
}
