#include "PackageArchive.h"

#include "UpdateError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString toolName = QStringLiteral("libarchive");

[[noreturn]] void fail(const QString& message) { throw UpdateError::tool(toolName, message); }

QString archiveMessage(archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

QString entryName(archive_entry* entry)
{
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (utf8)
        return QString::fromUtf8(utf8);
    const char* local = archive_entry_pathname(entry);
    return local ? QString::fromLocal8Bit(local) : QString();
}

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

void copyData(archive* reader, archive* writer, const QString& name)
{
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return;
        if (r != ARCHIVE_OK)
            fail(name + QStringLiteral(": ") + archiveMessage(reader));
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            fail(name + QStringLiteral(": ") + archiveMessage(writer));
    }
}

// Runs with the working folder at the unpack folder: libarchive resolves an
// entry's path against it, and its checks refuse absolute paths outright.
void extractHere(const QByteArray& archivePath)
{
    const Reader reader(archive_read_new(), &archive_read_free);
    const Writer writer(archive_write_disk_new(), &archive_write_free);
    if (!reader || !writer)
        fail(QStringLiteral("out of memory"));
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_filename(reader.get(), archivePath.constData(), 64 * 1024) != ARCHIVE_OK)
        fail(archiveMessage(reader.get()));

    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK)
            fail(archiveMessage(reader.get()));
        const QString name = entryName(entry);
        if (archive_entry_hardlink(entry))
            fail(name + QStringLiteral(": hard links are not allowed"));
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink_utf8(entry);
            if (!target)
                target = archive_entry_symlink(entry);
            // Counted from the release's own folder (the first component):
            // after the swap nothing else of the unpack folder is around it.
            const qsizetype slash = name.indexOf(QLatin1Char('/'));
            const QString inRelease = slash < 0 ? QString() : name.mid(slash + 1);
            if (!target || inRelease.isEmpty() || !PackageArchive::linkStaysInside(inRelease, QString::fromUtf8(target)))
                fail(name + QStringLiteral(": the link leads outside the package"));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            fail(name + QStringLiteral(": only files, folders and links are allowed"));
        }
        // A folder the owner cannot write or enter could not be emptied
        // again: neither its work folder nor, later, its backup.
        archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0777) | (type == AE_IFDIR ? 0700 : 0));
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            fail(name + QStringLiteral(": ") + archiveMessage(writer.get()));
        if (type == AE_IFREG && archive_entry_size(entry) > 0)
            copyData(reader.get(), writer.get(), name);
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            fail(name + QStringLiteral(": ") + archiveMessage(writer.get()));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail(archiveMessage(writer.get()));
}

}  // namespace

namespace PackageArchive {

bool linkStaysInside(const QString& linkPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    const int depth = int(linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts).size()) - 1;
    int climbs = 0;
    bool named = false;
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // After a name the step would undo that name, which may itself be
            // a link: only a plain climb from the link's folder is safe.
            if (named)
                return false;
            ++climbs;
        } else {
            named = true;
        }
    }
    return climbs <= depth;
}

void unpack(const QString& archivePath, const QString& into)
{
    // Absolute: the worker resolves it after changing its working folder.
    const QByteArray archiveBytes = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath());
    const QByteArray intoBytes = QFile::encodeName(into);
    std::exception_ptr failure;
    // A thread of its own, with a working folder of its own: changing the
    // process's would move it under every other thread.
    std::thread worker([&] {
        try {
            if (unshare(CLONE_FS) != 0)
                fail(QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno)));
            if (chdir(intoBytes.constData()) != 0)
                fail(into + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            extractHere(archiveBytes);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace PackageArchive
