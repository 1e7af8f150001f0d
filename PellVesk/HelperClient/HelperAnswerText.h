#pragma once

#include "HelperResponse.h"

#include <QString>

#include <string>

// What the user sees, and the console log keeps, of a helper answer's text.
// Keys are hidden (wg-quick echoes lines it does not understand, keys and
// all), and the helper's own English lines that the user can do something
// about become German sentences; wg-quick's lines and the protocol's short
// failure texts stay as they came.
class HelperAnswerText {
public:
    HelperAnswerText() = delete;

    // One text of an answer (its error or its output), line by line.
    static QString shown(const std::string& helperText);
    // The text of an up or down answer: error, else output, else nothing.
    static QString of(const HelperResponse& response);

    // Why a configuration may not carry the setting `key` (FwMark, Table,
    // ListenPort) for a user, as a sentence on `subject` ("Die Datei"): the
    // import says it as the helper would.
    static QString rootOnlySetting(const QString& subject, const QString& key);
};
