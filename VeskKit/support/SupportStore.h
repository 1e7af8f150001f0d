#pragma once

#include <QList>
#include <QSet>
#include <QString>

// What the support desk keeps on this machine: per request created here its
// id and access token, the user's reply address and the staff messages seen.
class SupportStore {
public:
    // One request.
    struct Ref {
        QString id;
        // Every later call for the request carries it.
        QString token;

        friend bool operator==(const Ref&, const Ref&) = default;
    };

    // The whole content of the file.
    struct Data {
        // Newest first.
        QList<Ref> tickets;
        // "" when none is known.
        QString email;
        QSet<QString> seen;

        friend bool operator==(const Data&, const Data&) = default;
    };
};
