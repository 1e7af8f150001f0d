#pragma once

#include "support/SupportManager.h"

// The manager's own steps, each on its own, for tests that show one rule
// without the exchange with the server that runs it in the application.
class SupportManagerTestAccess {
public:
    SupportManagerTestAccess() = delete;

    static void recountUnread(SupportManager& manager) { manager.recountUnread(); }
    static void sortByLatest(SupportManager& manager) { manager.sortByLatest(); }
};
