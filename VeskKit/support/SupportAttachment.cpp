#include "SupportAttachment.h"

#include "SupportJson.h"

using namespace SupportJson;

SupportAttachment SupportAttachment::fromJson(const nlohmann::json& value, const QString& path)
{
    SupportAttachment attachment;
    attachment.id = text(member(value, "id", path), keyPath(path, "id"));
    attachment.fileName = text(member(value, "fileName", path), keyPath(path, "fileName"));
    attachment.contentType = text(member(value, "contentType", path), keyPath(path, "contentType"));
    attachment.size = integer(member(value, "size", path), keyPath(path, "size"));
    return attachment;
}
