#pragma once

#include "SupportTicket.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The kit's client for the maker's web service.
class SupportAPI {
public:
    // The answer to the creation of a ticket.
    struct Created {
        // The new ticket's access token: every later request for it carries it.
        QString token;
        SupportTicket ticket;

        static Created fromJson(const nlohmann::json& value, const QString& path);
        friend bool operator==(const Created&, const Created&) = default;
    };

    // The one date rule of every answer: a JSON text read by parseDate();
    // a SupportDecodingError otherwise ("Datum: " and the text as read).
    static QDateTime decodeDate(const nlohmann::json& value, const QString& path);
    // A date in the internet date-time form (2025-03-04T10:11:12.123+01:00),
    // after two edits: a fraction longer than three digits is cut to three,
    // and a text without a zone is read as UTC.
    static std::optional<QDateTime> parseDate(const QString& text);
};
