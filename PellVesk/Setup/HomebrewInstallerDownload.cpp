// SetupModel::downloadHomebrewInstaller(): Homebrew's installer package from its latest release.
#include "JsonDepth.h"
#include "SetupModel.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include <memory>

namespace {

constexpr int kTimeoutMs = 60000;
const QString kUrlErrorDomain = QStringLiteral("URLError");

struct Asset {
    QString name;
    QUrl downloadUrl;
};

ReportedError transportError(const QNetworkReply& reply)
{
    return ReportedError::app(QStringLiteral("QNetworkReply.NetworkError"), reply.error(), reply.errorString());
}

ReportedError decodingError()
{
    return ReportedError::app(QStringLiteral("DecodingError"), 0,
                              QStringLiteral("Die Daten konnten nicht gelesen werden, weil sie nicht das richtige "
                                             "Format haben."));
}

// An answer with an HTTP status came from the server, whatever its status; the
// other failures never reached one (or lost it on the way).
bool isHttpAnswer(const QNetworkReply& reply)
{
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const int error = reply.error();
    return error == QNetworkReply::NoError || (error >= 201 && error <= 299) || (error >= 401 && error <= 499);
}

// Every asset must carry a text name and a valid URL, or the whole answer is unreadable.
std::optional<QList<Asset>> decodeAssets(const QByteArray& body)
{
    if (!JsonDepth::withinLimit(body.constData(), body.constData() + body.size()))
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue assetsValue = document.object().value(QStringLiteral("assets"));
    if (!assetsValue.isArray())
        return std::nullopt;
    QList<Asset> assets;
    const QJsonArray array = assetsValue.toArray();
    for (const QJsonValue& entry : array) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        const QJsonValue url = entry.toObject().value(QStringLiteral("browser_download_url"));
        if (!name.isString() || !url.isString())
            return std::nullopt;
        const QUrl parsed(url.toString(), QUrl::StrictMode);
        if (url.toString().isEmpty() || !parsed.isValid())
            return std::nullopt;
        assets.append({name.toString(), parsed});
    }
    return assets;
}

bool removeWhateverIsAt(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

}  // namespace

QCoro::Task<SetupModel::HomebrewDownload> SetupModel::downloadHomebrewInstaller()
{
    const QString temporaryDirectory =
        m_environment.temporaryDirectory.isEmpty() ? QDir::tempPath() : m_environment.temporaryDirectory;
    QNetworkAccessManager network;

    QUrl queryUrl = m_environment.releaseServer;
    QString basePath = queryUrl.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    queryUrl.setPath(basePath + QString::fromUtf8("/repos/Homebrew/brew/releases/latest"));
    QNetworkRequest query(queryUrl);
    query.setRawHeader("Accept", "application/vnd.github+json");
    query.setTransferTimeout(kTimeoutMs);

    std::unique_ptr<QNetworkReply> queryReply(network.get(query));
    co_await queryReply.get();
    if (!isHttpAnswer(*queryReply))
        co_return HomebrewDownload{std::nullopt, transportError(*queryReply)};

    const std::optional<QList<Asset>> assets = decodeAssets(queryReply->readAll());
    if (!assets)
        co_return HomebrewDownload{std::nullopt, decodingError()};
    const Asset* package = nullptr;
    for (const Asset& asset : *assets) {
        if (asset.name.endsWith(QString::fromUtf8(".pkg"), Qt::CaseSensitive)) {
            package = &asset;
            break;
        }
    }
    if (!package) {
        co_return HomebrewDownload{std::nullopt, ReportedError::app(kUrlErrorDomain, resourceUnavailableCode,
                                                                    QString::fromUtf8("Die Ressource ist nicht verfügbar."))};
    }
    // The name ends in ".pkg", so its last part is a plain file name and the
    // package lands directly in the temporary folder.
    const QString destination = temporaryDirectory + QLatin1Char('/') + QFileInfo(package->name).fileName();

    QTemporaryFile download(temporaryDirectory + QString::fromUtf8("/pellvesk-download-XXXXXX"));
    if (!download.open()) {
        co_return HomebrewDownload{std::nullopt, ReportedError::app(QString::fromUtf8("QFileDevice.FileError"),
                                                                    download.error(), download.errorString())};
    }
    QNetworkRequest packageRequest(package->downloadUrl);
    packageRequest.setTransferTimeout(kTimeoutMs);
    std::unique_ptr<QNetworkReply> packageReply(network.get(packageRequest));
    bool writeFailed = false;
    QObject::connect(packageReply.get(), &QIODevice::readyRead, packageReply.get(), [&] {
        const QByteArray chunk = packageReply->readAll();
        if (download.write(chunk) != chunk.size())
            writeFailed = true;
    });
    co_await packageReply.get();

    const QVariant status = packageReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && isHttpAnswer(*packageReply)) {
        if (status.toInt() != 200) {
            co_return HomebrewDownload{std::nullopt,
                                       ReportedError::app(kUrlErrorDomain, badServerResponseCode,
                                                          QString::fromUtf8("Ungültige Antwort vom Server."))};
        }
    } else if (packageReply->error() != QNetworkReply::NoError) {
        co_return HomebrewDownload{std::nullopt, transportError(*packageReply)};
    }
    const QByteArray rest = packageReply->readAll();
    if (download.write(rest) != rest.size())
        writeFailed = true;
    if (writeFailed || !download.flush()) {
        co_return HomebrewDownload{std::nullopt, ReportedError::app(QString::fromUtf8("QFileDevice.FileError"),
                                                                    download.error(), download.errorString())};
    }
    download.close();

    removeWhateverIsAt(destination);  // nothing there is the usual case
    if (!QFile::rename(download.fileName(), destination)) {
        co_return HomebrewDownload{
            std::nullopt, ReportedError::app(QString::fromUtf8("QFileDevice.FileError"), QFileDevice::RenameError,
                                             QString::fromUtf8("Das Paket ließ sich nicht nach „%1“ bewegen.").arg(destination))};
    }
    download.setAutoRemove(false);
    co_return HomebrewDownload{destination, {}};
}
