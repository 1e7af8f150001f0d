#include "Bundle.h"

#include "BoundedFile.h"
#include "JsonDepth.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>

namespace {

QMutex mainMutex;
QString mainFolderOverride;

QString runningInstallFolder()
{
    // /proc/self/exe names the file even when it was started through a link.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(exe).dir().absoluteFilePath(QStringLiteral(".."));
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
    static const Bundle running = [] {
        QMutexLocker lock(&mainMutex);
        return Bundle(mainFolderOverride.isEmpty() ? runningInstallFolder() : mainFolderOverride);
    }();
    return running;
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
