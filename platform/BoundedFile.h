#pragma once

#include <QByteArray>
#include <QString>

// Reads a file the program did not write this run, where anything may stand:
// a named pipe, a link to /dev/zero, a folder, a file of gigabytes. The open
// never waits (O_NONBLOCK), only a regular file by fstat is read, and at most
// `limit` bytes of it; one byte more tells that it is too big.
//
//     const BoundedFile::Result file = BoundedFile::read(path, BoundedFile::settingsLimit);
//     if (!file)
//         return fallback(file.outcome);
//     decode(file.data);
//
// A link to a regular file is read like the file (dotfile managers use them)
// unless the options refuse links.
class BoundedFile {
public:
    BoundedFile() = delete;

    enum class Outcome {
        read,
        // Nothing at the path (ENOENT, ENOTDIR).
        missing,
        // A folder, pipe, device or socket.
        notRegular,
        // Larger than the limit.
        tooBig,
        // Options::followLinks is false and the path names a link.
        link,
        // Options::ownedByUser or ownedByRoot is set and the file is someone else's.
        notOwned,
        // Options::writableByOwnerOnly is set and group or others may write the file.
        writableByOthers,
        // Open, inspect or read failed otherwise (e.g. no permission); see error.
        unreadable,
    };

    struct Options {
        bool followLinks = true;
        // The file must belong to the effective user.
        bool ownedByUser = false;
        // The file must belong to root: only an administrator can have written it.
        bool ownedByRoot = false;
        // Neither its group nor others may write the file.
        bool writableByOwnerOnly = false;
    };

    struct Result {
        Outcome outcome = Outcome::unreadable;
        // The whole file when outcome is read, else empty.
        QByteArray data;
        // The errno of the failing step for missing and unreadable, else 0.
        int error = 0;

        bool ok() const { return outcome == Outcome::read; }
        explicit operator bool() const { return ok(); }
        // Whether something stands at the path (all but missing).
        bool exists() const { return outcome != Outcome::missing; }
    };

    // Settings, the tunnels' state and the support store.
    static constexpr qint64 settingsLimit = 4 * 1024 * 1024;
    // Crash reports (the report itself is cut much shorter once read).
    static constexpr qint64 crashReportLimit = 4 * 1024 * 1024;
    // System facts and the install's Info.json: a few hundred bytes.
    static constexpr qint64 smallLimit = 64 * 1024;

    static Result read(const QString& path, qint64 limit, Options options);
    static Result read(const QString& path, qint64 limit) { return read(path, limit, Options{}); }

    // A short English reason for logs: "a pipe, folder or device", "larger than 4194304 bytes" …
    static QString describe(const Result& result, qint64 limit);
};
