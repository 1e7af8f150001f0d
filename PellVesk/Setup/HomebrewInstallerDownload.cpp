// SetupModel::downloadHomebrewInstaller(): Homebrew's installer package from its latest release.
#include "HttpClient.h"
#include "JsonDepth.h"
#include "SetupModel.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace {

// Used as the transfer timeout of each of the two requests: 60 seconds.
constexpr int kTimeoutMs = 60000;
// The release answer is a page of JSON; the package no larger than the release
// says (and never past the ceiling), so a broken server fills neither memory nor disk.
constexpr qint64 kAnswerLimit = 1024 * 1024;
// 2^30 bytes. This limit applies when the release names no size or a larger one.
constexpr qint64 kPackageCeiling = qint64(1) << 30;
// Shared by the bad-answer and resource-unavailable errors, so both report under one domain.
const QString kUrlErrorDomain = QStringLiteral("URLError");

// One entry of the release's asset list, as far as the download needs it.
struct Asset {
    QString name;
    QUrl downloadUrl;
    qint64 size = -1;  // none when the release names none
};

// Carries the answer's network error code and text unchanged.
ReportedError transportError(const HttpClient::Answer& answer)
{
    return ReportedError::app(QStringLiteral("QNetworkReply.NetworkError"), answer.error, answer.errorString);
}

// The server answered, but not with the package it named.
ReportedError badAnswerError()
{
    return ReportedError::app(kUrlErrorDomain, SetupModel::badServerResponseCode,
                              QString::fromUtf8("Ungültige Antwort vom Server."));
}

// Reported both for an unparsable release answer and for one cut off at the answer limit.
ReportedError decodingError()
{
    return ReportedError::app(QStringLiteral("DecodingError"), 0,
                              QStringLiteral("Die Daten konnten nicht gelesen werden, weil sie nicht das richtige "
                                             "Format haben."));
}

// Every asset must carry a text name and a valid URL, or the whole answer is unreadable.
std::optional<QList<Asset>> decodeAssets(const QByteArray& body)
{
    // Nesting depth is checked on the raw bytes, so a deeply nested body is rejected before it
    // reaches the parser.
    if (!JsonDepth::withinLimit(body.constData(), body.constData() + body.size()))
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing or non-array "assets" makes the answer unreadable; it is not taken as an empty
    // list.
    const QJsonValue assetsValue = document.object().value(QStringLiteral("assets"));
    if (!assetsValue.isArray())
        return std::nullopt;
    QList<Asset> assets;
    const QJsonArray array = assetsValue.toArray();
    for (const QJsonValue& entry : array) {
        // One malformed entry rejects the whole answer, not just that entry.
        if (!entry.isObject())
            return std::nullopt;
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        const QJsonValue url = entry.toObject().value(QStringLiteral("browser_download_url"));
        if (!name.isString() || !url.isString())
            return std::nullopt;
        const QUrl parsed(url.toString(), QUrl::StrictMode);
        // An empty URL string and one that strict parsing rejects both fail the answer.
        if (url.toString().isEmpty() || !parsed.isValid())
            return std::nullopt;
        const QJsonValue size = entry.toObject().value(QStringLiteral("size"));
        // A missing, non-numeric or negative size becomes -1. A fractional one is truncated, so
        // 1234.7 becomes 1234.
        assets.append(
            {name.toString(), parsed, size.isDouble() && size.toDouble() >= 0 ? qint64(size.toDouble()) : -1});
    }
    return assets;
}

// A real folder goes with its contents. A file or a link, even a link to a folder, is removed
// itself, never its target.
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
    // An empty setting falls back to the system's temporary folder.
    const QString temporaryDirectory =
        m_environment.temporaryDirectory.isEmpty() ? QDir::tempPath() : m_environment.temporaryDirectory;

    QUrl queryUrl = m_environment.releaseServer;
    QString basePath = queryUrl.path();
    // Trailing slashes are dropped so the appended path joins with exactly one; a base path
    // "/api/" yields "/api/repos/...".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    queryUrl.setPath(basePath + QString::fromUtf8("/repos/Homebrew/brew/releases/latest"));
    HttpClient::Request query(queryUrl);
    query.setRawHeader("Accept", "application/vnd.github+json");
    query.transferTimeout = std::chrono::milliseconds(kTimeoutMs);
    query.redirects = HttpClient::Request::Redirects::noLessSafe;

    // One byte past the bound and the rest is not waited for. The body decides,
    // whatever the status.
    QCoro::Task<HttpClient::Answer> asking = HttpClient::get(query, {.limit = kAnswerLimit, .everyStatus = true});
    const HttpClient::Answer answer = co_await asking;
    // Checked before the status: a truncated body cannot be decoded, whatever the status was.
    if (answer.cutOff)
        co_return HomebrewDownload{std::nullopt, decodingError()};
    // No status means no HTTP answer arrived at all.
    if (!answer.status)
        co_return HomebrewDownload{std::nullopt, transportError(answer)};

    // Because every status is accepted, an error page is judged by its body and fails here unless
    // it holds a valid asset list.
    const std::optional<QList<Asset>> assets = decodeAssets(answer.body);
    if (!assets)
        co_return HomebrewDownload{std::nullopt, decodingError()};
    const Asset* package = nullptr;
    // The first asset whose name ends in ".pkg" (case-sensitive) is taken, and later ones are
    // ignored.
    for (const Asset& asset : *assets) {
        if (asset.name.endsWith(QString::fromUtf8(".pkg"), Qt::CaseSensitive)) {
            package = &asset;
            break;
        }
    }
    // This also covers a release whose asset list is empty.
    if (!package) {
        co_return HomebrewDownload{std::nullopt,
                                   ReportedError::app(kUrlErrorDomain, resourceUnavailableCode,
                                                      QString::fromUtf8("Die Ressource ist nicht verfügbar."))};
    }
    // The name ends in ".pkg", so its last part is a plain file name and the
    // package lands directly in the temporary folder.
    const QString destination = temporaryDirectory + QLatin1Char('/') + QFileInfo(package->name).fileName();

    // The bytes go to a randomly named file in the same folder first. Nothing appears under the
    // final name until it is complete, and the final rename stays within one folder.
    QTemporaryFile download(temporaryDirectory + QString::fromUtf8("/pellvesk-download-XXXXXX"));
    if (!download.open()) {
        co_return HomebrewDownload{std::nullopt, ReportedError::app(QString::fromUtf8("QFileDevice.FileError"),
                                                                    download.error(), download.errorString())};
    }
    HttpClient::Request packageRequest(package->downloadUrl);
    packageRequest.transferTimeout = std::chrono::milliseconds(kTimeoutMs);
    packageRequest.redirects = HttpClient::Request::Redirects::noLessSafe;
    // A stated size of 5000000 gives that limit; 2^31 is capped at 2^30; no size gives 2^30.
    const qint64 packageLimit = package->size >= 0 ? std::min(package->size, kPackageCeiling) : kPackageCeiling;
    bool writeFailed = false;
    // A failed write is reported once the exchange is over, as the file's error.
    const auto write = [&](const QByteArray& piece) {
        // The lambda always returns true, so a short write only sets the flag.
        if (download.write(piece) != piece.size())
            writeFailed = true;
        return true;
    };
    QCoro::Task<HttpClient::Answer> fetching = HttpClient::get(packageRequest, {packageLimit}, write);
    const HttpClient::Answer fetched = co_await fetching;
    // A body longer than the limit, so larger than the release said, counts as a bad server
    // answer.
    if (fetched.cutOff)
        co_return HomebrewDownload{std::nullopt, badAnswerError()};
    // Only 200 is accepted. With no status, any error but noError is a transport failure, and no
    // error at all falls through to the file checks.
    if (fetched.status) {
        if (*fetched.status != 200)
            co_return HomebrewDownload{std::nullopt, badAnswerError()};
    } else if (fetched.error != HttpClient::noError) {
        co_return HomebrewDownload{std::nullopt, transportError(fetched)};
    }
    // Flushing catches buffered data that fails to reach the file after the transfer.
    if (writeFailed || !download.flush()) {
        co_return HomebrewDownload{std::nullopt, ReportedError::app(QString::fromUtf8("QFileDevice.FileError"),
                                                                    download.error(), download.errorString())};
    }
    // Closed before the rename so all bytes are written under the temporary name.
    download.close();

    // Clears any file, link or folder at the final name, because QFile::rename does not overwrite.
    // A failure here shows up as the rename failing.
    removeWhateverIsAt(destination);  // nothing there is the usual case
    if (!QFile::rename(download.fileName(), destination)) {
        co_return HomebrewDownload{
            std::nullopt,
            ReportedError::app(QString::fromUtf8("QFileDevice.FileError"), QFileDevice::RenameError,
                               QString::fromUtf8("Das Paket ließ sich nicht nach „%1“ bewegen.").arg(destination))};
    }
    // Turned off only after the rename succeeds; on every earlier return the temporary file goes
    // with the object.
    download.setAutoRemove(false);
    co_return HomebrewDownload{destination, {}};
}
