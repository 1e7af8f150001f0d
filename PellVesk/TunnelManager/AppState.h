#pragma once

#include "ErrorReporter/ReportedError.h"

#include <QByteArray>
#include <QStringList>

#include <optional>

// What survives a restart: the tunnels that were up and the login setting.
struct AppState {
    QStringList activeTunnels;
    bool startAtLogin = false;

    static AppState defaultState() { return {}; }

    // Compact JSON with exactly the two members, "activeTunnels" first.
    QByteArray encode() const;
    // Both members required and of their type; other members are ignored.
    // On failure `error` (when given) describes what was wrong.
    static std::optional<AppState> decode(const QByteArray& json, ReportedError* error = nullptr);

    bool operator==(const AppState&) const = default;
};
