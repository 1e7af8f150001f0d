#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A folder only this user may enter, for files only this user may read.
//
//     PrivateFolder folder = PrivateFolder::open(Paths::cacheHome(), {"PellVesk", "Downloads"});
//     if (!folder.isOpen() || !folder.writeFile("a.pdf", bytes, 0600))
//         fail(folder.error());
//
// Below the base every folder is reached without following a link: a missing
// one is made with mode 0700, an existing one must be a real folder of this
// user and is set to 0700. The base itself is the user's own choice (an XDG
// folder); it is made with mode 0700 where missing, as the XDG rules ask.
// Everything after open() works on the open folder, so a folder swapped for a
// link on the way cannot redirect a write.
class PrivateFolder {
public:
    static PrivateFolder open(const QString& base, const QStringList& components);

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    bool isOpen() const { return m_fd >= 0; }
    // The folder's path, also when opening failed (for texts).
    const QString& path() const { return m_path; }
    // What went wrong last, with the path and the system's reason.
    const QString& error() const { return m_error; }

    // Writes bytes to name with exactly the given mode (AtomicFile::writeAt): a
    // reader sees the old file or the whole new one.
    bool writeFile(const QString& name, const QByteArray& bytes, mode_t mode);
    // Renames from to to inside the folder; never replaces an existing to.
    bool renameWithoutReplacing(const QString& from, const QString& to);
    // Whether name exists in the folder (a link counts, it is not followed).
    bool contains(const QString& name) const;
    // A close-on-exec copy of the open folder's descriptor for whoever must
    // keep it past this object (the crash writer); -1 when not open.
    int duplicateDescriptor() const;

private:
    PrivateFolder() = default;
    bool fail(const QString& what, int errorNumber);

    int m_fd = -1;
    QString m_path;
    QString m_error;
};
