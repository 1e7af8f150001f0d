#pragma once

#include "SupportAttachment.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// One message of a ticket.
struct SupportMessage {
    // The store's "seen" list holds these.
    QString id;
    // Only messages of the maker's staff count as answers.
    bool fromStaff = false;
    QString text;
    QDateTime createdOn;
    // Empty when the answer leaves the key out or sends null.
    QList<SupportAttachment> attachments;

    // Throws SupportDecodingError; path names the value in error texts.
    static SupportMessage fromJson(const nlohmann::json& value, const QString& path);

    friend bool operator==(const SupportMessage&, const SupportMessage&) = default;
};
