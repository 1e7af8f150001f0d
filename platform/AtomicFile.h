#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Writes a whole file so that readers see either the old or the new content,
// never a part: the bytes go to a temporary file beside the target, are synced
// to the disk, and the temporary file then takes the target's place. The
// temporary file is private (0600) from its creation until it gets its final
// mode. A link at the target's name is replaced, never written through.
//
//     if (const int error = AtomicFile::write(path, bytes, 0600))
//         fail(std::strerror(error));
class AtomicFile {
public:
    AtomicFile() = delete;

    enum class Existing {
        replace,  // an existing file is replaced
        keep,     // an existing file stays untouched and the write fails with EEXIST
    };
    // Where a failed write stopped.
    enum class Stage {
        creating,  // no temporary file could be made; nothing was written
        writing,   // writing, syncing or putting the temporary file in place
    };

    // mode: the new file's permissions; when absent, an existing file's mode is
    // kept and a new file gets the default mode (0666 less the umask).
    // Returns 0 on success, else the errno of the failing step. The folder is
    // found through path, links and all.
    static int write(const QString& path, const QByteArray& data, std::optional<mode_t> mode = std::nullopt,
                     Existing existing = Existing::replace);
    // The same for the entry name of the open folder `folder` (any descriptor
    // of it, also O_PATH), so that nothing on the way can be swapped for a
    // link meanwhile. name is taken as it is: the caller makes sure it is one
    // plain file name. failedAt, where given, says where a failure stopped.
    static int writeAt(int folder, const QString& name, const QByteArray& data,
                       std::optional<mode_t> mode = std::nullopt, Existing existing = Existing::replace,
                       Stage* failedAt = nullptr);
};
