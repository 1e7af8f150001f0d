#pragma once

#include "ConfigValues.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the import makes of one chosen file before anything is copied: its
// bytes, or a German line that says why it cannot become a tunnel. A file
// the helper or wg-quick would refuse later is refused here, with the real
// reason, instead of failing only at the switch.
class ConfigImport {
public:
    ConfigImport() = delete;

    struct Result {
        std::optional<QByteArray> data;  // the file's bytes when it may be imported
        std::optional<QString> refusal;  // else the line for the user…
        int error = 0;                   // …or the errno of a read that failed
    };

    static constexpr qint64 maxBytes = static_cast<qint64>(ConfigValues::maxUserFileBytes);

    // wg-quick's rule for the interface name that it takes from the file name
    // (InterfaceName.h, the helper's own), for a QString.
    static bool isInterfaceName(const QString& name);
    // Why a file of that name (its last path component) cannot be imported;
    // nothing when the name is fine.
    static std::optional<QString> nameRefusal(const QString& fileName);
    // Reads the file: a regular file (links followed), not larger than the
    // helper takes, UTF-8 text with an [Interface] section. Never blocks on a
    // pipe or a device.
    static Result read(const QString& path);
};
