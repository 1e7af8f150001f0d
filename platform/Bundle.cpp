/*
 * Finds an install folder, either the running process's or one given by path, and reads the
 * top-level object of its Info.json once, when a Bundle is made. main() builds one Bundle for the
 * whole process from /proc/self/exe, unless a test override was set first under the shared mutex.
 * fromBytes handles folder bytes that the locale cannot turn into text by reading Info.json
 * through a directory descriptor. isInstallFolder judges the layout with lstat alone.
 */
#include "Bundle.h"

#include "BoundedFile.h"
#include "JsonDepth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex mainMutex;
QString mainFolderOverride;

// The install folder's bytes: /proc/self/exe names the file even when it was
// started through a link.
QByteArray runningInstallBytes()
{
    QByteArray exe(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", exe.data(), size_t(exe.size()));
    // Fails when readlink fails or fills the whole buffer, since its answer may then be cut off;
    // readlink writes no terminating zero, hence the truncate.
    if (length <= 0 || length >= exe.size())
        return {};
    exe.truncate(length);
    const qsizetype bin = exe.lastIndexOf('/');
    // Drops the file name and appends /.., so /opt/x/bin/app gives /opt/x/bin/.., which the Bundle
    // constructor cleans to /opt/x; an executable directly in / gives /..
    return bin > 0 ? exe.left(bin) + "/.." : QByteArray("/..");
}

std::optional<QJsonObject> readInfo(const QString& folder)
{
    // Info.json is a few hundred bytes; anything much larger is not ours.
    const BoundedFile::Result file = BoundedFile::read(Bundle::infoFilePath(folder), BoundedFile::smallLimit);
    if (!file || !JsonDepth::withinLimit(file.data.constData(), file.data.constData() + file.data.size()))
        return std::nullopt;
    const QByteArray& bytes = file.data;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

}  // namespace

const Bundle& Bundle::main()
{
    // A function-local static: the first call decides, so an override set after it changes
    // nothing.
    static const Bundle running = [] {
        QMutexLocker lock(&mainMutex);
        if (!mainFolderOverride.isEmpty())
            return Bundle(mainFolderOverride);
        return Bundle::fromBytes(runningInstallBytes());
    }();
    return running;
}

Bundle Bundle::fromBytes(const QByteArray& folder)
{
    const QString text = QFile::decodeName(folder);
    // Only bytes that survive the decode and encode round trip can go to the constructor without
    // naming a different folder.
    if (QFile::encodeName(text) == folder)
        return Bundle(text);
    // A byte that is no text in the locale is lost in a QString: the facts are
    // read through a descriptor of the folder instead, and the path is marked.
    Bundle bundle;
    bundle.folder_ = QDir::cleanPath(text);
    bundle.exact_ = false;
    const int fd = open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        bundle.info_ = readInfo(QStringLiteral("/proc/self/fd/") + QString::number(fd));
        close(fd);
    }
    return bundle;
}

void Bundle::setMainFolderForTesting(const QString& folder)
{
    QMutexLocker lock(&mainMutex);
    mainFolderOverride = folder;
}

Bundle::Bundle(const QString& folder)
    : folder_(QDir::cleanPath(QDir(folder).absolutePath()))
    , info_(readInfo(folder_))
{}

QString Bundle::applicationIdentifier()
{
    return QStringLiteral("com.pellvesk.app");
}

bool Bundle::isInstallFolder(const QString& folder)
{
    // lstat, not stat, so a link standing in for the folder or for any entry fails the directory
    // and regular-file checks.
    const auto status = [](const QString& path, struct stat* found) {
        return lstat(QFile::encodeName(path).constData(), found) == 0;
    };
    struct stat entry {};
    if (!status(folder, &entry) || !S_ISDIR(entry.st_mode))
        return false;
    const QStringList own{QStringLiteral("bin"), QStringLiteral("libexec"), QStringLiteral("share")};
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Any other entry, hidden ones included, or an allowed name that is not a real folder rejects
    // the folder; a missing bin/ fails the final check.
    for (const QString& name : entries) {
        if (!own.contains(name) || !status(folder + QLatin1Char('/') + name, &entry) || !S_ISDIR(entry.st_mode))
            return false;
    }
    return status(folder + QStringLiteral("/bin/pellvesk"), &entry) && S_ISREG(entry.st_mode)
           && (entry.st_mode & S_IXUSR) != 0;
}

QString Bundle::infoFilePath(const QString& folder)
{
    return QDir::cleanPath(folder + QStringLiteral("/share/pellvesk/Info.json"));
}

std::optional<QString> Bundle::text(const char* key) const
{
    if (!info_)
        return std::nullopt;
    const QJsonValue value = info_->value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
