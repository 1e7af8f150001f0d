#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// The kind of a new request. Its id goes out as the request's "kind" and
// comes back as SupportTicket::kind; the title is in the kit language of the
// moment the value was made.
struct SupportKind {
    QString id;
    QString title;
    // The symbol name of the kind's icon.
    QString symbol;

    // Each read makes a new value with the title of this moment.
    static SupportKind idea();
    static SupportKind feedback();
    static SupportKind bug();
    // idea, feedback, bug.
    static QList<SupportKind> standard();

    friend bool operator==(const SupportKind&, const SupportKind&) = default;
};

size_t qHash(const SupportKind& kind, size_t seed = 0) noexcept;
