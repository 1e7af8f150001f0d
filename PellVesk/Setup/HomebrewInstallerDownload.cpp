// SetupModel::downloadHomebrewInstaller(): Homebrew's installer package from its latest release.
#include "JsonDepth.h"
#include "SetupModel.h"
#include "ThreadNetwork.h"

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
// The release answer is a page of JSON; the package no larger than the release
// says (and never past the ceiling), so a broken server fills neither memory nor disk.
constexpr qint64 kAnswerLimit = 1024 * 1024;
constexpr qint64 kPackageCeiling = qint64(1) << 30;
const QString kUrlErrorDomain = QStringLiteral("URLError");

struct Asset {
    QString name;
    QUrl downloadUrl;
    qint64 size = -1;  // none when the release names none
};

// Deletes a reply later: it may still be inside its finished signal.
struct DeleteLater {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, DeleteLater>;

ReportedError transportError(const QNetworkReply& reply)
{
    return ReportedError::app(QStringLiteral("QNetworkReply.NetworkError"), reply.error(), reply.errorString());
}

// The server answered, but not with the package it named.
ReportedError badAnswerError()
{
    return ReportedError::app(kUrlErrorDomain, SetupModel::badServerResponseCode,
                              QString::fromUtf8("Ungültige Antwort vom Server."));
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
        const QJsonValue size = entry.toObject().value(QStringLiteral("size"));
        assets.append({name.toString(), parsed, size.isDouble() && size.toDouble() >= 0 ? qint64(size.toDouble()) : -1});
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
    QNetworkAccessManager& network = threadNetwork();

    QUrl queryUrl = m_environment.releaseServer;
    QString basePath = queryUrl.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    queryUrl.setPath(basePath + QString::fromUtf8("/repos/Homebrew/brew/releases/latest"));
    QNetworkRequest query(queryUrl);
    query.setRawHeader("Accept", "application/vnd.github+json");
    query.setTransferTimeout(kTimeoutMs);
    query.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    Reply queryReply(network.get(query));
    // Taken as it arrives; one byte past the bound and the rest is not waited for.
    QByteArray answer;
    bool answerCut = false;
    QObject::connect(queryReply.get(), &QIODevice::readyRead, queryReply.get(), [&, reply = queryReply.get()] {
        if (answerCut || !reply->isOpen())
            return;
        answer.append(reply->read(kAnswerLimit + 1 - answer.size()));
        if (answer.size() > kAnswerLimit) {
            answerCut = true;
            reply->abort();
        }
    });
    co_await queryReply.get();
    if (answerCut)
        co_return HomebrewDownload{std::nullopt, decodingError()};
    if (!isHttpAnswer(*queryReply))
        co_return HomebrewDownload{std::nullopt, transportError(*queryReply)};
    answer.append(queryReply->read(kAnswerLimit + 1 - answer.size()));
    if (answer.size() > kAnswerLimit)
        co_return HomebrewDownload{std::nullopt, decodingError()};

    const std::optional<QList<Asset>> assets = decodeAssets(answer);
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
    packageRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const qint64 packageLimit = package->size >= 0 ? std::min(package->size, kPackageCeiling) : kPackageCeiling;
    Reply packageReply(network.get(packageRequest));
    bool writeFailed = false;
    bool tooLarge = false;
    qint64 received = 0;
    const auto take = [&, reply = packageReply.get()] {
        if (tooLarge || !reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (received > packageLimit) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (download.write(chunk) != chunk.size())
            writeFailed = true;
    };
    QObject::connect(packageReply.get(), &QIODevice::readyRead, packageReply.get(), take);
    co_await packageReply.get();
    if (tooLarge) {
        co_return HomebrewDownload{std::nullopt, badAnswerError()};
    }

    const QVariant status = packageReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && isHttpAnswer(*packageReply)) {
        if (status.toInt() != 200) {
            co_return HomebrewDownload{std::nullopt,
                                       badAnswerError()};
        }
    } else if (packageReply->error() != QNetworkReply::NoError) {
        co_return HomebrewDownload{std::nullopt, transportError(*packageReply)};
    }
    take();
    if (tooLarge) {
        co_return HomebrewDownload{std::nullopt, badAnswerError()};
    }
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
