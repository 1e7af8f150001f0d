#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

// A file attached to a message, as the web service describes it.
struct SupportAttachment {
    // Part of its download path and the name of its download folder.
    QString id;
    // The name as sent; only its last path component names the downloaded file.
    QString fileName;
    QString contentType;
    qint64 size = 0;

    // Throws SupportDecodingError; path names the value in error texts.
    static SupportAttachment fromJson(const nlohmann::json& value, const QString& path);

    friend bool operator==(const SupportAttachment&, const SupportAttachment&) = default;
};
