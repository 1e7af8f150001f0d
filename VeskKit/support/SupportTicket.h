#pragma once

#include "SupportMessage.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

// One ticket as the web service describes it. Only ever read from its
// answers; the application keeps nothing of it but the id (SupportStore).
struct SupportTicket {
    // Chosen by the web service; goes into request paths.
    QString id;
    // The number shown to the user.
    qint64 number = 0;
    // The request kind given at creation ("idea", "feedback", "bug").
    QString kind;
    QString subject;
    // "answered" and "closed" mean something to the desk; anything else is open.
    QString status;
    // The ticket's reply address.
    QString email;
    QDateTime createdOn;
    // The support manager sorts by it.
    QDateTime lastMessageOn;
    // In the order of the answer.
    QList<SupportMessage> messages;

    // Throws SupportDecodingError; path names the value in error texts.
    static SupportTicket fromJson(const nlohmann::json& value, const QString& path);

    friend bool operator==(const SupportTicket&, const SupportTicket&) = default;
};
