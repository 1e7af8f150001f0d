#include "UpdateManager.h"

#include "Async.h"
#include "Defaults.h"
#include "DeviceIdentifier.h"
#include "FileListSignature.h"
#include "KitLanguage.h"
#include "PackageArchive.h"
#include "SignedTokenVerifier.h"
#include "SwapScript.h"
#include "UpdateError.h"
#include "UpdateJson.h"
#include "UpdateWindow.h"
#include "UpdateWorkFolder.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Whether process pid runs the shell script at scriptPath (its first argument).
bool runsScript(qint64 pid, const QString& scriptPath)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    return arguments.size() > 1 && arguments.at(1) == QFile::encodeName(scriptPath);
}

const QString automaticKey = QStringLiteral("VeskKit.updates.automatic");
const QString notifiedKey = QStringLiteral("VeskKit.updates.notified");

// The platform the service is asked about, and the only one a manifest may
// name: a package for another system could not be installed here.
const QString platformName = QStringLiteral("linux");

constexpr std::chrono::milliseconds firstCheckDelay = 8s;
constexpr std::chrono::milliseconds checkInterval = 43200s;
// The service's answer is a few hundred bytes; more is not its answer.
constexpr qint64 maxAnswerSize = 1024 * 1024;
constexpr std::chrono::milliseconds quitDelay = 600ms;
// How long the program may take to end once asked before the swap is called off.
constexpr std::chrono::milliseconds quitGrace = 10s;
constexpr qint64 digestBlockSize = 1024 * 1024;

UpdateManager* sharedManager = nullptr;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Failures below HTTP: no connection, a refused certificate, a time-out.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// One plain file name: nothing that could name another place.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(u'\0'));
}

// Only bin, libexec and share at the top, each a real folder.
bool hasInstallLayout(const QString& folder)
{
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QStringList own{QStringLiteral("bin"), QStringLiteral("libexec"), QStringLiteral("share")};
    for (const QString& entry : entries) {
        const QFileInfo info(folder + QLatin1Char('/') + entry);
        if (!own.contains(entry) || info.isSymLink() || !info.isDir())
            return false;
    }
    return true;
}

[[noreturn]] void failWithSystemError(const QString& path)
{
    const int error = errno;
    throw std::runtime_error(path.toStdString() + ": " + std::strerror(error));
}

}  // namespace

// --- creation -------------------------------------------------------------

UpdateManager::Seams UpdateManager::defaultSeams()
{
    Seams seams;
    seams.delay = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
    seams.processId = [] { return QCoreApplication::applicationPid(); };
    seams.quit = [] { QCoreApplication::quit(); };
    seams.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return seams;
}

UpdateManager::UpdateManager(const KitConfiguration& configuration, const Bundle& bundle, QObject* parent)
    : UpdateManager(configuration, bundle, defaultSeams(), parent)
{
}

UpdateManager::UpdateManager(const KitConfiguration& configuration, const Bundle& bundle, Seams seams, QObject* parent)
    : QObject(parent)
    , m_configuration(configuration)
    , m_seams(std::move(seams))
    , m_running(m_seams.runningInstall ? *m_seams.runningInstall : Bundle::main())
    , m_state(State::idle())
    , m_currentVersion(bundle.shortVersion().value_or(QStringLiteral("0")))
    , m_currentBuild(bundle.build().value_or(QString()))
{
    m_automaticChecks = Defaults::standard().boolValue(automaticKey).value_or(true);
    m_timer.emplace(runSchedule(QPointer<UpdateManager>(this), m_seams.delay));
}

UpdateManager::~UpdateManager() = default;

UpdateManager* UpdateManager::shared(const KitConfiguration& configuration)
{
    // Made on the GUI thread at start-up; it lives as long as the program.
    static UpdateManager* const manager = sharedManager = new UpdateManager(configuration, Bundle::main());
    return manager;
}

UpdateManager* UpdateManager::shared() { return sharedManager; }

// --- state ----------------------------------------------------------------

void UpdateManager::setState(const State& state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void UpdateManager::setAvailable(const std::optional<UpdateManifest>& manifest)
{
    if (m_available == manifest)
        return;
    m_available = manifest;
    emit availableChanged();
}

void UpdateManager::setAutomaticChecks(bool on)
{
    const bool changed = m_automaticChecks != on;
    m_automaticChecks = on;
    if (changed)
        emit automaticChecksChanged();
    Defaults::standard().setValue(automaticKey, on);
}

QString UpdateManager::currentLabel() const
{
    return m_currentBuild.isEmpty() ? m_currentVersion : m_currentVersion + QStringLiteral(" (") + m_currentBuild + QLatin1Char(')');
}

QString UpdateManager::appName() const { return m_configuration.app.prefix() + QStringLiteral("Vesk"); }

QString UpdateManager::host() const { return m_configuration.server.host(); }

// --- schedule -------------------------------------------------------------

QCoro::Task<> UpdateManager::runSchedule(QPointer<UpdateManager> manager,
                                         std::function<QCoro::Task<>(std::chrono::milliseconds)> delay)
{
    auto first = delay(firstCheckDelay);
    co_await first;
    while (manager) {
        if (manager->m_automaticChecks) {
            auto checking = manager->check(false);
            co_await checking;
        }
        if (!manager)
            break;
        auto interval = delay(checkInterval);
        co_await interval;
    }
}

// --- the query ------------------------------------------------------------

UpdateManager::Answer UpdateManager::Answer::decode(const QByteArray& json)
{
    const nlohmann::json fields = UpdateJson::object(json);
    Answer answer;
    answer.available = UpdateJson::requiredBool(fields, "available");
    answer.manifest = UpdateJson::optionalString(fields, "manifest");
    return answer;
}

bool UpdateManager::isAcceptedPackageAddress(const QUrl& url) const
{
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return true;
    return m_seams.allowLoopbackHttp && url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

QCoro::Task<std::optional<UpdateManifest>> UpdateManager::fetchManifest()
{
    QUrl address = m_configuration.server;
    QString path = address.path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    address.setPath(path + QStringLiteral("api/update/") + m_configuration.productCode, QUrl::DecodedMode);
    // Every character outside the unreserved set is escaped, so no server
    // reads a "?", "&" or "+" of a version as part of the query's syntax.
    const auto item = [](const char* name, const QString& value) {
        return QLatin1String(name) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    address.setQuery(item("platform", platformName) + QLatin1Char('&') + item("version", m_currentVersion)
                         + QLatin1Char('&') + item("build", m_currentBuild),
                     QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty())
        throw UpdateError::server(QStringLiteral("?"), host());

    QNetworkRequest request(address);
    request.setTransferTimeout(int(m_seams.queryIdleTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect would take the query to a place the configuration never named.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.get(request));
    // Without a bound, Qt's network thread would take in the whole body
    // before the cut below ever runs.
    reply->setReadBufferSize(64 * 1024);
    QPointer<UpdateManager> self(this);
    // The body is taken as it arrives and cut off past its bound, and the
    // whole request has a deadline: a server that trickles a byte now and
    // then never trips the idle time-out.
    QByteArray body;
    bool tooLarge = false;
    const auto take = [&] {
        if (tooLarge || !reply->isOpen())
            return;
        body += reply->read(maxAnswerSize + 1 - body.size());
        if (body.size() > maxAnswerSize) {
            tooLarge = true;
            reply->abort();
        }
    };
    const QMetaObject::Connection reading = connect(reply.get(), &QIODevice::readyRead, this, take);
    QTimer deadline;
    deadline.setSingleShot(true);
    bool pastDeadline = false;
    connect(&deadline, &QTimer::timeout, reply.get(), [&] {
        pastDeadline = true;
        reply->abort();
    });
    deadline.start(m_seams.queryDeadline);
    co_await reply.get();
    if (!self)
        co_return std::nullopt;
    deadline.stop();
    disconnect(reading);
    take();

    if (tooLarge)
        throw UpdateError::server(QStringLiteral("?"), host());
    // Qt reports its own idle time-out as a cancelled request; the deadline's
    // cut is the same failure.
    if (pastDeadline)
        throw std::runtime_error(reply->errorString().toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error()) || (!status.isValid() && reply->error() != QNetworkReply::NoError))
        throw std::runtime_error(reply->errorString().toStdString());
    if (!status.isValid())
        throw UpdateError::server(QStringLiteral("?"), host());
    const int code = status.toInt();
    if (code == 404)
        co_return std::nullopt;
    if (code != 200)
        throw UpdateError::server(QStringLiteral("HTTP ") + QString::number(code), host());

    const Answer answer = Answer::decode(body);
    if (!answer.available || !answer.manifest)
        co_return std::nullopt;
    const std::optional<QByteArray> payload = verifySignedToken(*answer.manifest, m_configuration.publicKey);
    if (!payload)
        throw UpdateError::invalidSignature(host());
    UpdateManifest manifest;
    try {
        manifest = UpdateManifest::decode(*payload);
    } catch (const UpdateJson::DecodingError&) {
        throw UpdateError::invalidSignature(host());
    }
    // The package comes from this address, and the browser opens it: only
    // over a connection that proves the server.
    if (!isAcceptedPackageAddress(manifest.url))
        throw UpdateError::invalidSignature(host());
    if (manifest.product.toUpper() != m_configuration.productCode)
        throw UpdateError::invalidSignature(host());
    if (manifest.platform != platformName)
        throw UpdateError::invalidSignature(host());
    const std::optional<QString> runningIdentifier = m_running.identifier();
    if (manifest.bundleId && runningIdentifier && *manifest.bundleId != *runningIdentifier)
        throw UpdateError::wrongApp();
    if (manifest.minimumSystem && !systemIsAtLeast(*manifest.minimumSystem))
        co_return std::nullopt;
    co_return manifest;
}

bool UpdateManager::isNewer(const UpdateManifest& manifest) const
{
    int order = compareVersions(manifest.version, m_currentVersion);
    if (order == 0)
        order = compareVersions(manifest.build, m_currentBuild);
    return order == 1;
}

QCoro::Task<> UpdateManager::check(bool userInitiated)
{
    if (m_state.is(State::Case::checking) || m_state.is(State::Case::downloading) || m_state.is(State::Case::installing))
        co_return;
    setState(State::checking());
    QPointer<UpdateManager> self(this);

    std::optional<UpdateManifest> result;
    QString failure;
    bool failed = false;
    try {
        auto query = fetchManifest();
        result = co_await query;
    } catch (const std::exception& error) {
        failed = true;
        failure = localizedDescription(error);
    }
    if (!self)
        co_return;
    // An installation that started while the query ran owns the state now.
    if (m_state.is(State::Case::downloading) || m_state.is(State::Case::installing))
        co_return;

    if (failed) {
        setState(userInitiated ? State::failed(couldNotCheckText(failure)) : State::idle());
        co_return;
    }
    m_lastCheck = QDateTime::currentDateTime();
    emit lastCheckChanged();
    if (result && isNewer(*result)) {
        setAvailable(*result);
        setState(State::available());
        if (!userInitiated) {
            Defaults& defaults = Defaults::standard();
            const QString label = result->label();
            if (defaults.stringValue(notifiedKey) != label) {
                defaults.setValue(notifiedKey, label);
                presentWindow();
            }
        }
    } else {
        setAvailable(std::nullopt);
        setState(State::upToDate());
    }
}

// --- installation -------------------------------------------------------

bool UpdateManager::canReplaceItself() const
{
    const QString folder = m_running.path();
    const QString parent = QFileInfo(folder).absolutePath();
    if (access(QFile::encodeName(folder).constData(), W_OK) != 0 || access(QFile::encodeName(parent).constData(), W_OK) != 0)
        return false;
    // The swap moves the whole folder aside: it must be PellVesk's own, never a
    // prefix such as /usr/local that other programs share.
    if (!hasInstallLayout(folder))
        return false;
    const QFileInfo program(folder + QStringLiteral("/bin/pellvesk"));
    return program.isFile() && m_running.identifier() == Bundle::applicationIdentifier();
}

QCoro::Task<> UpdateManager::install()
{
    if (!m_available)
        co_return;
    const UpdateManifest manifest = *m_available;
    if (m_state.is(State::Case::installing) || m_state.is(State::Case::downloading))
        co_return;
    if (shouldInstall && !shouldInstall())
        co_return;
    // The query let only such addresses through; the browser gets none other either.
    if (!isAcceptedPackageAddress(manifest.url)) {
        setState(State::failed(updateFailedText(UpdateError::invalidSignature(host()).errorDescription())));
        co_return;
    }
    if (!canReplaceItself()) {
        m_seams.openUrl(manifest.url);
        setState(State::failed(manualInstallText()));
        co_return;
    }
    setState(State::downloading(0));

    QPointer<UpdateManager> self(this);
    QString work;
    try {
        if (!isPlainFileName(manifest.fileName))
            throw UpdateError::notAnApp();
        work = UpdateWorkFolder::create();
        const QString package = work + QLatin1Char('/') + manifest.fileName;
        auto downloading = download(manifest.url, package, manifest.size);
        co_await downloading;
        if (!self)
            co_return;

        setState(State::installing());
        auto verification = [package, manifest, into = work + QStringLiteral("/neu"),
                             publicKey = m_configuration.publicKey, identifier = m_running.identifier()] {
            std::pair<QString, std::exception_ptr> outcome;
            try {
                outcome.first = verifyPackage(package, manifest, into, publicKey, identifier);
            } catch (...) {
                outcome.second = std::current_exception();
            }
            return outcome;
        };
        const auto verified = co_await Async::runBlocking(std::move(verification));
        if (!self)
            co_return;
        if (verified.second)
            std::rethrow_exception(verified.second);
        launchSwapScript(m_running.path(), verified.first, work);
    } catch (const std::exception& error) {
        UpdateWorkFolder::remove(work);
        setState(State::failed(updateFailedText(localizedDescription(error))));
        co_return;
    }

    auto pause = m_seams.delay(quitDelay);
    co_await pause;
    if (!self)
        co_return;
    m_seams.quit();
    // Reached only while the program still runs: it did not agree to end.
    // The script must not swap whenever it ends later.
    auto grace = m_seams.delay(quitGrace);
    co_await grace;
    if (!self)
        co_return;
    // Should the signal not arrive (the script ended already: ESRCH), removing
    // the work folder takes the new folder away from it, and a script that
    // still ran would find nothing to copy and put the old folder back.
    // The script is no child of ours: its pid may have gone to another
    // process since, so it is signalled only while it still runs our script.
    if (m_swapScriptPid > 0 && runsScript(m_swapScriptPid, work + QLatin1Char('/') + SwapScript::fileName()))
        ::kill(pid_t(m_swapScriptPid), SIGTERM);
    UpdateWorkFolder::remove(work);
    setState(State::failed(updateFailedText(couldNotQuitText(appName()))));
}

void UpdateManager::cancelDownload()
{
    if (m_downloadReply)
        m_downloadReply->abort();
}

QCoro::Task<> UpdateManager::download(const QUrl& url, const QString& destination, qint64 maxSize)
{
    QFile file(destination);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error((destination + QStringLiteral(": ") + file.errorString()).toStdString());

    QNetworkRequest request(url);
    // A stalled server fails the download instead of showing progress until Cancel.
    request.setTransferTimeout(int(m_seams.downloadIdleTimeout.count()));
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.get(request));
    m_downloadReply = reply.get();
    qint64 received = 0;
    bool tooLarge = false;
    QString writeError;
    QPointer<UpdateManager> self(this);
    // The package goes to the file as it arrives, never whole into memory,
    // and no further than the manifest's size: a server must not fill the disk.
    const auto take = [&] {
        if (!reply->isOpen())
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty() || tooLarge || !writeError.isEmpty())
            return;
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        received += chunk.size();
        if (received > maxSize) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            reply->abort();
            return;
        }
        if (maxSize > 0 && m_state.is(State::Case::downloading))
            setState(State::downloading(std::min(1.0, double(received) / double(maxSize))));
    };
    const QMetaObject::Connection reading = connect(reply.get(), &QIODevice::readyRead, this, take);
    co_await reply.get();
    disconnect(reading);
    if (!self)
        co_return;
    take();
    m_downloadReply = nullptr;

    if (tooLarge)
        throw UpdateError::damaged();
    if (!writeError.isEmpty())
        throw std::runtime_error((destination + QStringLiteral(": ") + writeError).toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(reply->error()) || (!status.isValid() && reply->error() != QNetworkReply::NoError))
        throw std::runtime_error(reply->errorString().toStdString());
    if (!status.isValid())
        throw UpdateError::server(QStringLiteral("HTTP 0"), host());
    if (status.toInt() != 200)
        throw UpdateError::server(QStringLiteral("HTTP ") + QString::number(status.toInt()), host());
    if (!file.flush() || file.error() != QFileDevice::NoError)
        throw std::runtime_error((destination + QStringLiteral(": ") + file.errorString()).toStdString());
    file.close();
}

QString UpdateManager::unpackAndVerify(const QString& package, const UpdateManifest& manifest, const QString& into) const
{
    return verifyPackage(package, manifest, into, m_configuration.publicKey, m_running.identifier());
}

QString UpdateManager::verifyPackage(const QString& package, const UpdateManifest& manifest, const QString& into,
                                     const QString& publicKey, const std::optional<QString>& runningIdentifier)
{
    struct stat status {};
    if (stat(QFile::encodeName(package).constData(), &status) != 0)
        failWithSystemError(package);
    if (qint64(status.st_size) != manifest.size)
        throw UpdateError::damaged();
    if (sha256Hex(package) != manifest.sha256.toLower())
        throw UpdateError::damaged();
    if (QFileInfo(package).suffix().toLower() != QLatin1String("zip"))
        throw UpdateError::notAnApp();
    if (!QDir().mkpath(into))
        failWithSystemError(into);
    PackageArchive::unpack(package, into);

    // Exactly one install folder, nothing beside it.
    const QStringList entries = QDir(into).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() != 1)
        throw UpdateError::notAnApp();
    const QString folder = into + QLatin1Char('/') + entries.first();
    const QFileInfo folderInfo(folder);
    const QFileInfo program(folder + QStringLiteral("/bin/pellvesk"));
    if (folderInfo.isSymLink() || !folderInfo.isDir() || program.isSymLink() || !program.isFile())
        throw UpdateError::notAnApp();
    // Only what the self-replacement test accepts later: an install with
    // anything else at its top could never take another update.
    if (!hasInstallLayout(folder))
        throw UpdateError::notAnApp();
    const Bundle bundle(folder);
    if (!bundle.infoDictionary())
        throw UpdateError::notAnApp();

    if (bundle.identifier() != runningIdentifier)
        throw UpdateError::wrongApp();
    if (bundle.shortVersion() != manifest.version)
        throw UpdateError::damaged();
    if (!manifest.build.isEmpty() && bundle.build().value_or(QString()) != manifest.build)
        throw UpdateError::damaged();
    if (const std::optional<QString> mismatch = FileListSignature::firstMismatch(folder, publicKey))
        throw UpdateError::tool(QStringLiteral("signature"), *mismatch);
    return folder;
}

QString UpdateManager::sha256Hex(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    QByteArray block(int(digestBlockSize), Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), digestBlockSize);
        if (n < 0)
            throw std::runtime_error((path + QStringLiteral(": ") + file.errorString()).toStdString());
        if (n == 0)
            break;
        if (EVP_DigestUpdate(context.get(), block.constData(), size_t(n)) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hexBytes(QByteArray(reinterpret_cast<const char*>(digest), int(length))).join(QString());
}

void UpdateManager::launchSwapScript(const QString& old, const QString& newFolder, const QString& work)
{
    const QString scriptPath = work + QLatin1Char('/') + SwapScript::fileName();
    QSaveFile script(scriptPath);
    const QString label = m_available ? m_available->label() : QStringLiteral("?");
    if (!script.open(QIODevice::WriteOnly) || script.write(SwapScript::text(m_configuration.productCode, label).toUtf8()) < 0
        || !script.commit())
        throw std::runtime_error((scriptPath + QStringLiteral(": ") + script.errorString()).toStdString());

    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({scriptPath, QString::number(m_seams.processId()), old, newFolder, SwapScript::stagingPath(old),
                          SwapScript::backupPath(old), work});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        throw std::runtime_error((QStringLiteral("/bin/sh: ") + process.errorString()).toStdString());
    m_swapScriptPid = pid;
}

// --- the window -----------------------------------------------------------

void UpdateManager::presentWindow() { presentUpdateWindow(*this); }

void UpdateManager::showWindow()
{
    presentWindow();
    if (m_state.is(State::Case::installing) || m_state.is(State::Case::downloading))
        return;
    check(true);
}

// --- versions -------------------------------------------------------------

QList<qint64> UpdateManager::versionComponents(const QString& version)
{
    // A run is made of whole characters (a digit with a combining mark stays
    // one character), judged by their first code point.
    QList<qint64> components;
    QString run;
    const auto endRun = [&] {
        if (run.isEmpty())
            return;
        bool ascii = true;
        for (const QChar c : run)
            ascii = ascii && c >= u'0' && c <= u'9';
        bool ok = false;
        const qint64 value = ascii ? run.toLongLong(&ok) : 0;
        components.append(ok ? value : 0);
        run.clear();
    };
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, version);
    qsizetype start = 0;
    while (start < version.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start)
            end = version.size();
        const QString character = version.mid(start, end - start);
        const char32_t first = character.toUcs4().value(0);
        if (QChar::isNumber(first))
            run += character;
        else
            endRun();
        start = end;
    }
    endRun();
    return components;
}

int UpdateManager::compareVersions(const QString& a, const QString& b)
{
    const QList<qint64> x = versionComponents(a);
    const QList<qint64> y = versionComponents(b);
    const qsizetype n = std::max(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 xi = x.value(i, 0);
        const qint64 yi = y.value(i, 0);
        if (xi != yi)
            return xi > yi ? 1 : -1;
    }
    return 0;
}

QString UpdateManager::systemVersion()
{
    // "6.1.0-18-amd64": the distribution's suffix says nothing comparable.
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(QSysInfo::kernelVersion());
    const auto part = [&](int i) {
        const QString text = match.captured(i);
        return text.isEmpty() ? QStringLiteral("0") : QString::number(text.toLongLong());
    };
    return part(1) + QLatin1Char('.') + part(2) + QLatin1Char('.') + part(3);
}

bool UpdateManager::systemIsAtLeast(const QString& minimum) { return compareVersions(systemVersion(), minimum) >= 0; }

// --- texts ----------------------------------------------------------------

QString UpdateManager::couldNotCheckText(const QString& message)
{
    return kitText(QStringLiteral("Prüfen nicht möglich: "), QStringLiteral("Could not check: ")) + message;
}

QString UpdateManager::updateFailedText(const QString& message)
{
    return kitText(QStringLiteral("Update fehlgeschlagen: "), QStringLiteral("Update failed: ")) + message;
}

QString UpdateManager::availableText(const QString& app, const QString& version)
{
    return app + QLatin1Char(' ') + version + kitText(QStringLiteral(" ist da"), QStringLiteral(" is available"));
}

QString UpdateManager::upToDateText(const QString& app)
{
    return app + kitText(QStringLiteral(" ist aktuell"), QStringLiteral(" is up to date"));
}

QString UpdateManager::installedText(const QString& label)
{
    return kitText(QStringLiteral("Installiert: "), QStringLiteral("Installed: ")) + label;
}

QString UpdateManager::lastCheckedText(const QDateTime& date)
{
    // The abbreviated date (month name shortened, no weekday) and the short time.
    const QLocale locale;
    QString datePattern = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,.]?\\s*"));
    datePattern.remove(weekday);
    datePattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QString text = locale.toString(date.date(), datePattern.trimmed()) + QStringLiteral(", ")
        + locale.toString(date.time(), QLocale::ShortFormat);
    return kitText(QStringLiteral("Zuletzt geprüft: "), QStringLiteral("Last checked: ")) + text;
}

QString UpdateManager::serverAnswerText(const QString& detail, const QString& host)
{
    return host + kitText(QStringLiteral(" antwortet nicht wie erwartet ("), QStringLiteral(" returned an unexpected answer ("))
        + detail + QStringLiteral(").");
}

QString UpdateManager::couldNotQuitText(const QString& app)
{
    return app + kitText(QStringLiteral(" ließ sich nicht beenden."), QStringLiteral(" could not quit."));
}

QString UpdateManager::manualInstallText()
{
    return kitText(QStringLiteral("Die App darf sich an ihrem Ort nicht selbst ersetzen. Das Paket wird im Browser geladen – "
                                  "bitte von Hand installieren."),
                   QStringLiteral("The app is not allowed to replace itself where it is. The package opens in your browser – "
                                  "please install it by hand."));
}
