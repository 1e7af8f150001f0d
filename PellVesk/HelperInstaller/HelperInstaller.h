#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The one way PellVesk runs anything as root: pkexec (or /bin/sh directly when
// we already are root). install() puts the helper daemon in place.
class HelperInstaller {
public:
    HelperInstaller() = delete;

    struct Result {
        bool success = false;
        std::optional<QString> message;
    };

    // The helper program and the service unit of the running install/build tree.
    static std::optional<QString> helperBinaryPath();
    static std::optional<QString> helperPlistPath();

    static QCoro::Task<Result> executePrivileged(QString command);
    static QCoro::Task<Result> install();
};
