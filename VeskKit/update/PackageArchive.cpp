#include "PackageArchive.h"

#include "FileListSignature.h"
#include "SharedLibrary.h"
#include "UpdateError.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString toolName = UpdateError::packageArchiveTool();
const QString signatureTool = UpdateError::packageSignatureTool();

[[noreturn]] void fail(const QString& message)
{
    throw UpdateError::tool(toolName, message);
}

// libarchive (with libxml2, nettle, bzip2 and ACL under it) is opened when a
// package is first unpacked, not by every start of the program.
#define PV_ARCHIVE_CALLS(X)            \
    X(archive_error_string)            \
    X(archive_errno)                   \
    X(archive_read_free)               \
    X(archive_write_free)              \
    X(archive_read_new)                \
    X(archive_read_support_format_zip) \
    X(archive_read_open_filename)      \
    X(archive_read_next_header)        \
    X(archive_entry_filetype)          \
    X(archive_entry_pathname)          \
    X(archive_entry_pathname_utf8)     \
    X(archive_entry_hardlink)          \
    X(archive_entry_symlink_utf8)      \
    X(archive_entry_symlink)           \
    X(archive_read_data)               \
    X(archive_read_data_block)         \
    X(archive_write_data_block)        \
    X(archive_write_disk_new)          \
    X(archive_write_disk_set_options)  \
    X(archive_entry_size_is_set)       \
    X(archive_entry_size)              \
    X(archive_entry_set_perm)          \
    X(archive_entry_perm)              \
    X(archive_write_header)            \
    X(archive_write_finish_entry)      \
    X(archive_write_close)

struct ArchiveCalls {
#define PV_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
    PV_ARCHIVE_CALLS(PV_ARCHIVE_MEMBER)
#undef PV_ARCHIVE_MEMBER
    bool complete = true;
    std::string error;
};

// The library's calls; throws the tool's error when it cannot be opened or
// lacks one of them.
const ArchiveCalls& libarchive()
{
    static const ArchiveCalls calls = [] {
        static SharedLibrary library("libarchive.so.13");
        ArchiveCalls found;
#define PV_ARCHIVE_RESOLVE(name) found.complete = found.complete && library.resolve(#name, found.name);
        PV_ARCHIVE_CALLS(PV_ARCHIVE_RESOLVE)
#undef PV_ARCHIVE_RESOLVE
        if (!found.complete)
            found.error = library.error();
        return found;
    }();
    if (!calls.complete)
        fail(QStringLiteral("cannot be opened: ") + QString::fromLocal8Bit(calls.error.c_str()));
    return calls;
}

QString archiveMessage(archive* a)
{
    const char* text = libarchive().archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

// A full disk is the user's to fix, and said so in words.
[[noreturn]] void failWriting(archive* writer, const QString& name)
{
    const int error = libarchive().archive_errno(writer);
    if (error == ENOSPC || error == EDQUOT)
        throw UpdateError::diskFull();
    fail(name + QStringLiteral(": ") + archiveMessage(writer));
}

using Reader = std::unique_ptr<archive, decltype(&::archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&::archive_write_free)>;

Reader openReader(const QByteArray& archivePath)
{
    Reader reader(libarchive().archive_read_new(), libarchive().archive_read_free);
    if (!reader)
        fail(QStringLiteral("out of memory"));
    libarchive().archive_read_support_format_zip(reader.get());
    if (libarchive().archive_read_open_filename(reader.get(), archivePath.constData(), 64 * 1024) != ARCHIVE_OK)
        fail(archiveMessage(reader.get()));
    return reader;
}

// The next entry, or nullptr at the end.
archive_entry* nextEntry(archive* reader, int* result)
{
    archive_entry* entry = nullptr;
    *result = libarchive().archive_read_next_header(reader, &entry);
    if (*result == ARCHIVE_EOF)
        return nullptr;
    if (*result != ARCHIVE_OK && *result != ARCHIVE_WARN)
        fail(archiveMessage(reader));
    return entry;
}

bool isUtf8(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// An entry that passed the checks that need no signed list.
struct Checked {
    QString name;
    // The release folder (the name's first part) and the path inside it
    // ("" for the release folder itself).
    QString release;
    QString inRelease;
    mode_t type = 0;
};

// The name as stored, also where it is no text: the signed list and the
// link rule work on names, and a name that is not plain could mean another
// place than the one libarchive writes.
Checked check(archive* reader, archive_entry* entry, int headerResult)
{
    Checked checked;
    checked.type = libarchive().archive_entry_filetype(entry);
    const char* stored = libarchive().archive_entry_pathname(entry);
    if (!stored)
        stored = libarchive().archive_entry_pathname_utf8(entry);
    const QByteArray bytes(stored ? stored : "");
    checked.name = QString::fromUtf8(bytes);
    // No form of it converts: then not even a part of it can be shown.
    if (!stored)
        fail(QStringLiteral("?: the name is not UTF-8"));
    if (!isUtf8(bytes))
        fail(checked.name + QStringLiteral(": the name is not UTF-8"));
    QString plain = checked.name;
    if (checked.type == AE_IFDIR && plain.endsWith(QLatin1Char('/')))
        plain.chop(1);
    if (plain.startsWith(QLatin1Char('/')))
        fail(checked.name + QStringLiteral(": the name is absolute"));
    const QStringList parts = plain.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            fail(checked.name + QStringLiteral(": the name has an empty part, \".\" or \"..\""));
    }
    checked.release = parts.first();
    checked.inRelease = parts.mid(1).join(QLatin1Char('/'));

    if (libarchive().archive_entry_hardlink(entry))
        fail(checked.name + QStringLiteral(": hard links are not allowed"));
    if (checked.type == AE_IFLNK) {
        const char* target = libarchive().archive_entry_symlink(entry);
        if (!target)
            target = libarchive().archive_entry_symlink_utf8(entry);
        // Counted from the release's own folder: after the swap nothing else
        // of the unpack folder is around it.
        if (!target || checked.inRelease.isEmpty()
            || !PackageArchive::linkStaysInside(checked.inRelease, QString::fromUtf8(target)))
            fail(checked.name + QStringLiteral(": the link leads outside the package"));
    } else if (checked.type != AE_IFREG && checked.type != AE_IFDIR) {
        fail(checked.name + QStringLiteral(": only files, folders and links are allowed"));
    }
    // The package holds one release folder, nothing beside it.
    if (checked.inRelease.isEmpty() && checked.type != AE_IFDIR)
        throw UpdateError::notAnApp();
    if (headerResult == ARCHIVE_WARN)
        fail(checked.name + QStringLiteral(": ") + archiveMessage(reader));
    return checked;
}

struct Scan {
    QString release;
    std::optional<QByteArray> signature;
};

// The first pass: every entry checked, and the signed list read, before
// anything is written.
Scan scan(const QByteArray& archivePath)
{
    const Reader reader = openReader(archivePath);
    const std::string signaturePath = FileListSignature::signaturePath().toStdString();
    Scan found;
    int result = ARCHIVE_OK;
    while (archive_entry* entry = nextEntry(reader.get(), &result)) {
        const Checked checked = check(reader.get(), entry, result);
        if (found.release.isEmpty())
            found.release = checked.release;
        else if (checked.release != found.release)
            throw UpdateError::notAnApp();
        if (checked.type != AE_IFREG || checked.inRelease.toStdString() != signaturePath)
            continue;
        if (found.signature)
            throw UpdateError::damaged();
        // One byte past the bound is enough to refuse it.
        QByteArray bytes;
        char block[64 * 1024];
        while (bytes.size() <= FileListSignature::maxSignatureSize) {
            const la_ssize_t n = libarchive().archive_read_data(reader.get(), block, sizeof block);
            if (n < 0)
                fail(checked.name + QStringLiteral(": ") + archiveMessage(reader.get()));
            if (n == 0)
                break;
            bytes.append(block, qsizetype(n));
        }
        found.signature = bytes;
    }
    if (found.release.isEmpty())
        throw UpdateError::notAnApp();
    return found;
}

bool listedExecutable(const FileListSignature::List& list, const std::string& path)
{
    const auto listed = list.find(path);
    return listed != list.end() && listed->second.executable;
}

// The mode an entry is written with, whatever the zip and the umask say:
// the zip's read bits and the owner's write bit, execute where the signed
// list says so, and never group or other write. A folder the owner cannot write or
// enter could not be emptied again: neither its work folder nor, later, the
// previous version after a swap.
mode_t installedMode(mode_t zipped, mode_t type, bool executable)
{
    if (type == AE_IFDIR)
        return (zipped & 0755) | 0700;
    mode_t mode = zipped & 0644;
    if (executable)
        mode |= 0100 | ((mode & 0044) >> 2);
    return mode;
}

void copyData(archive* reader, archive* writer, const QString& name, qint64 bound)
{
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = libarchive().archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return;
        if (r != ARCHIVE_OK)
            fail(name + QStringLiteral(": ") + archiveMessage(reader));
        // Stopped before the block that would take the file past its size.
        if (offset < 0 || qint64(size) > bound - offset)
            throw UpdateError::damaged();
        if (libarchive().archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            failWriting(writer, name);
    }
}

// The second pass, with the working folder at the unpack folder: libarchive
// resolves an entry's path against it, and its checks refuse absolute paths
// outright. Only what the list names is written, each entry once and no
// larger than listed, so the whole stays within the list's total.
void extractHere(const QByteArray& archivePath, const FileListSignature::List& list, qint64 signatureSize)
{
    const Reader reader = openReader(archivePath);
    const Writer writer(libarchive().archive_write_disk_new(), libarchive().archive_write_free);
    if (!writer)
        fail(QStringLiteral("out of memory"));
    // The modes as set below, not masked by the umask.
    libarchive().archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                          | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    const std::set<std::string> folders = FileListSignature::listedFolders(list);
    const std::string signaturePath = FileListSignature::signaturePath().toStdString();
    std::set<std::string> seen;

    int result = ARCHIVE_OK;
    while (archive_entry* entry = nextEntry(reader.get(), &result)) {
        const Checked checked = check(reader.get(), entry, result);
        const std::string path = checked.inRelease.toStdString();
        if (!seen.insert(path).second)
            throw UpdateError::damaged();
        qint64 bound = 0;
        if (checked.type == AE_IFDIR) {
            if (!path.empty() && !folders.count(path))
                throw UpdateError::tool(signatureTool, checked.inRelease);
        } else if (path == signaturePath) {
            if (checked.type != AE_IFREG)
                throw UpdateError::tool(signatureTool, checked.inRelease);
            bound = signatureSize;
        } else {
            const auto listed = list.find(path);
            if (listed == list.end() || listed->second.link != (checked.type == AE_IFLNK))
                throw UpdateError::tool(signatureTool, checked.inRelease);
            bound = listed->second.size;
        }
        if (checked.type == AE_IFREG && libarchive().archive_entry_size_is_set(entry)
            && libarchive().archive_entry_size(entry) > bound)
            throw UpdateError::damaged();
        libarchive().archive_entry_set_perm(
            entry, installedMode(libarchive().archive_entry_perm(entry), checked.type, listedExecutable(list, path)));
        if (libarchive().archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            failWriting(writer.get(), checked.name);
        if (checked.type == AE_IFREG)
            copyData(reader.get(), writer.get(), checked.name, bound);
        if (libarchive().archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            failWriting(writer.get(), checked.name);
    }
    if (libarchive().archive_write_close(writer.get()) != ARCHIVE_OK)
        failWriting(writer.get(), QStringLiteral("?"));
}

}  // namespace

namespace PackageArchive {

bool linkStaysInside(const QString& linkPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    int depth = -1;
    for (const QString& part : linkPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            ++depth;
    }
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

void unpack(const QString& archivePath, const QString& into, const QString& publicKey)
{
    // Absolute: the worker resolves it after changing its working folder.
    const QByteArray archiveBytes = QFile::encodeName(QFileInfo(archivePath).absoluteFilePath());
    const QByteArray intoBytes = QFile::encodeName(into);
    std::exception_ptr failure;
    // A thread of its own, with a working folder of its own: changing the
    // process's would move it under every other thread.
    std::thread worker([&] {
        try {
            // Names marked as UTF-8 in the zip are read as UTF-8 whatever
            // the program's locale, and all names are compared as bytes.
            const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&freelocale)> utf8(
                newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr)), freelocale);
            if (utf8)
                uselocale(utf8.get());
            const auto restoreLocale = qScopeGuard([] { uselocale(LC_GLOBAL_LOCALE); });
            if (unshare(CLONE_FS) != 0)
                fail(QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno)));
            if (chdir(intoBytes.constData()) != 0)
                fail(into + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            const Scan found = scan(archiveBytes);
            if (!found.signature)
                throw UpdateError::tool(signatureTool, FileListSignature::signaturePath());
            const std::optional<FileListSignature::List> list =
                FileListSignature::verifiedList(*found.signature, publicKey);
            if (!list)
                throw UpdateError::tool(signatureTool, FileListSignature::signaturePath());
            extractHere(archiveBytes, *list, found.signature->size());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace PackageArchive
