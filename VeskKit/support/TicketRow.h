#pragma once

#include <QString>

// A ticket's line in the support window's request list.
class TicketRow {
public:
    // The word shown for a ticket's status: "answered" and "closed" (exactly
    // so) have their own, every other status is open.
    static QString statusText(const QString& status);
};
