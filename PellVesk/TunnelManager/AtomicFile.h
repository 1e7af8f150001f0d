#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Writes a whole file so that readers see either the old or the new content,
// never a part: the bytes go to a temporary file beside the target, which then
// takes the target's place. The temporary file is private (0600) from its
// creation until it gets its final mode.
class AtomicFile {
public:
    AtomicFile() = delete;

    enum class Existing {
        replace,  // an existing file is replaced
        keep,     // an existing file stays untouched and the write fails with EEXIST
    };

    // mode: the new file's permissions; when absent, an existing file's mode is
    // kept and a new file gets the default mode (0666 less the umask).
    // Returns 0 on success, else the errno of the failing step.
    static int write(const QString& path, const QByteArray& data, std::optional<mode_t> mode = std::nullopt,
                     Existing existing = Existing::replace);
};
