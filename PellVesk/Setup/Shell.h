#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs one child process without blocking any thread: its combined output is
// streamed line by line to a callback while it runs, and the exit status and
// the whole output come back when it has ended.
class Shell {
public:
    Shell() = delete;

    using Environment = QMap<QString, QString>;
    using LineCallback = std::function<void(const QString&)>;

    struct Result {
        qint32 exitStatus = 0;
        QString output;
    };

    class OutputCollector;

    // program: absolute path; arguments are passed as they are, no shell involved.
    // environment: when given it replaces the child's whole environment (an
    // empty map means an empty environment); when absent the child inherits ours.
    // onLine is called on a background thread, never on the caller's, with the
    // last non-empty line of each chunk of output.
    // A program that cannot be started gives (-1, the reason) and one error report.
    static QCoro::Task<Result> run(QString program, QStringList arguments,
                                   std::optional<Environment> environment = std::nullopt, LineCallback onLine = {});
};
