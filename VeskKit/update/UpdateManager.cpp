#include "UpdateManager.h"

#include "Defaults.h"
#include "KitLanguage.h"
#include "SignedTokenVerifier.h"
#include "UpdateError.h"
#include "UpdateJson.h"
#include "UpdateWindow.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDesktopServices>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextBoundaryFinder>

#include <limits>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

const QString automaticKey = QStringLiteral("VeskKit.updates.automatic");
const QString notifiedKey = QStringLiteral("VeskKit.updates.notified");

// The platform the service is asked about, and the only one a manifest may
// name: a package for another system could not be installed here.
const QString platformName = QStringLiteral("linux");

constexpr std::chrono::milliseconds firstCheckDelay = 8s;
constexpr std::chrono::milliseconds checkInterval = 43200s;
constexpr int queryTimeoutMs = 20000;

UpdateManager* sharedManager = nullptr;

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Failures below HTTP: no connection, a refused certificate, a time-out.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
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

UpdateManager& UpdateManager::shared(const KitConfiguration& configuration)
{
    // Made on the GUI thread at start-up; it lives as long as the program.
    static UpdateManager* const manager = sharedManager = new UpdateManager(configuration, Bundle::main());
    return *manager;
}

UpdateManager& UpdateManager::shared()
{
    if (!sharedManager)
        qFatal("UpdateManager::shared() used before the updater was made");
    return *sharedManager;
}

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
    co_await delay(firstCheckDelay);
    while (manager) {
        if (manager->m_automaticChecks) {
            auto checking = manager->check(false);
            co_await checking;
        }
        if (!manager)
            break;
        co_await delay(checkInterval);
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
    request.setTransferTimeout(queryTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network.get(request));
    co_await reply.get();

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

    const Answer answer = Answer::decode(reply->readAll());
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
