#pragma once

#include "HelperResponse.h"
#include "Tunnel.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The rows after a status answer: each row's up, connection and counters from
// what the helper reports live, the rows of tunnels without a configuration
// file added and dropped. Works on its arguments alone, so that every rule of
// the merge can be shown in a table.
class StatusMerge {
public:
    StatusMerge() = delete;

    // A handshake at most this many seconds old counts as a live connection.
    static constexpr qint64 handshakeAgeLimit = 179;

    // `rows` rewritten from `answer` (an answer without lists: nothing is
    // live). Rows that are being switched, and those named in `held` (their
    // switch was written back after the answer was asked for), stay as they
    // are. A live name gets a row of its own at the end unless a row has it
    // already or it is among `knownNames` (the managed rows' names when none
    // are given). `now` is the current time in whole Unix seconds.
    static QList<Tunnel> merged(QList<Tunnel> rows, const HelperResponse& answer,
                                const std::optional<QSet<QString>>& knownNames, qint64 now,
                                const QSet<QString>& held = {});
};
