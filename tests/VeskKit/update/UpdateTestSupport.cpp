/*
 * Builds the helpers the update tests share: an updater made with test seams, a pause the test
 * ends by hand, a scoped cache home, a P-256 signing key made for the run, a loopback HTTP service
 * for update queries and package downloads, and makers of install folders, zips and signed file
 * lists. The server's two route handlers read the current answer and the package table under
 * m_lock, and the setters take the same lock, so a test can change what is served between
 * requests. Query and download counts come from filtering the server's recorded requests by route
 * regex. The fixture creates a 1.2 (10) install in SetUp, and manager() then points an updater at
 * the fixture's server and the public half of its key.
 */
#include "UpdateTestSupport.h"

#include "update/UpdateWorkFolder.h"

#include "update/UpdateWindow.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QProcess>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

// Starts from the program's default seams and overrides only what Options sets. An unset delay
// becomes a pause of a year, so no timed step ever runs within a test. The three timeouts stay the
// program's own unless given.
std::unique_ptr<UpdateManager> UpdateManagerTestAccess::make(const KitConfiguration& configuration,
                                                             const Bundle& bundle, Options options)
{
    UpdateManager::Seams seams = UpdateManager::defaultSeams();
    if (options.delay)
        seams.delay = std::move(options.delay);
    else
        seams.delay = [](std::chrono::milliseconds) -> QCoro::Task<> {
            // Never ends: the test's own event loop ends first.
            co_await QCoro::sleepFor(std::chrono::hours(24 * 365));
        };
    // An unset runningInstall means the updater sees itself as running from the very bundle it
    // updates.
    seams.runningInstall = options.runningInstall ? options.runningInstall : bundle;
    if (options.processId)
        seams.processId = std::move(options.processId);
    // quit and openUrl are moved in unconditionally, so the no-op defaults in Options apply unless
    // a test sets them; an empty function from a test replaces the seam as well.
    seams.quit = std::move(options.quit);
    seams.openUrl = std::move(options.openUrl);
    seams.allowLoopbackHttp = options.allowLoopbackHttp;
    if (options.queryIdleTimeout)
        seams.queryIdleTimeout = *options.queryIdleTimeout;
    if (options.queryDeadline)
        seams.queryDeadline = *options.queryDeadline;
    if (options.downloadIdleTimeout)
        seams.downloadIdleTimeout = *options.downloadIdleTimeout;
    // The updater has no parent object; the returned pointer is its only owner.
    return std::unique_ptr<UpdateManager>(new UpdateManager(configuration, bundle, std::move(seams), nullptr));
}

namespace {

// A gate that is already destroyed makes the pause end at once. Otherwise the duration is recorded
// and the coroutine waits for the gate's released signal, so one release() resumes every pause
// waiting at that moment.
QCoro::Task<> gatedPause(QPointer<DelayGate> gate, std::chrono::milliseconds duration,
                         QList<std::chrono::milliseconds>* requested)
{
    if (!gate)
        co_return;
    // requested points into the gate itself and is written only after the check above has shown
    // the gate still exists.
    requested->append(duration);
    co_await qCoro(gate.data(), &DelayGate::released);
}

}  // namespace

// The returned function captures a QPointer rather than this, so a pause requested after the gate
// is gone returns at once instead of touching freed memory.
std::function<QCoro::Task<>(std::chrono::milliseconds)> DelayGate::delay()
{
    QPointer<DelayGate> gate(this);
    auto* requested = &m_requested;
    return [gate, requested](std::chrono::milliseconds duration) { return gatedPause(gate, duration, requested); };
}

// Creates the cache folder before pointing XDG_CACHE_HOME at it, and records the variable's prior
// value and whether it existed at all.
ScopedUpdateHome::ScopedUpdateHome()
    : m_oldCache(qgetenv("XDG_CACHE_HOME"))
    , m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
{
    QDir().mkpath(cacheHome());
    qputenv("XDG_CACHE_HOME", cacheHome().toLocal8Bit());
}

// Puts back the earlier state exactly: the old value, or no variable at all when there was none
// before.
ScopedUpdateHome::~ScopedUpdateHome()
{
    if (m_hadCache)
        qputenv("XDG_CACHE_HOME", m_oldCache);
    else
        qunsetenv("XDG_CACHE_HOME");
}

// --- keys -----------------------------------------------------------------

TestSigningKey::TestSigningKey()
    : m_key(EVP_EC_gen("P-256"), &EVP_PKEY_free)
{}

// i2d_PUBKEY allocates the buffer it fills with the DER SubjectPublicKeyInfo. The bytes are copied
// out before OPENSSL_free and returned as standard Base64, the form testConfiguration hands to the
// updater.
QString TestSigningKey::publicKeyText() const
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(m_key.get(), &der);
    const QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return QString::fromLatin1(bytes.toBase64());
}

// OpenSSL signs the SHA-256 of payload and yields a DER ECDSA signature. The first EVP_DigestSign
// call, with a null buffer, only reports the largest length; the second writes the signature and
// may report a shorter one, hence the resize. The DER form is then parsed back into r and s for
// the raw layout.
QString TestSigningKey::token(const QByteArray& payload) const
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(payload.constData());
    EVP_DigestSign(context.get(), nullptr, &length, data, size_t(payload.size()));
    QByteArray der(int(length), '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length, data, size_t(payload.size()));
    der.resize(int(length));
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, long(der.size()));
    // Two 32-byte halves for P-256; BN_bn2binpad pads with leading zeros, so an r that needs only
    // 31 bytes still fills bytes 0 to 31, starting with one zero byte.
    QByteArray raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(signature), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(signature);
    // Both the payload and the signature are Base64URL without '=' padding, joined by a single
    // '.'.
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(payload.toBase64(options) + '.' + raw.toBase64(options));
}

// Writes the key as unencrypted PEM (no cipher, no passphrase). fclose runs even after a failed
// write, and the result is true only when both the write and the close succeeded.
bool TestSigningKey::writePrivateKey(const QString& path) const
{
    FILE* file = fopen(QFile::encodeName(path).constData(), "w");
    if (!file)
        return false;
    const bool written = PEM_write_PrivateKey(file, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return fclose(file) == 0 && written;
}

// --- server ---------------------------------------------------------------

namespace {

// The query route accepts any prefix before /api/update/, so a server URL with a base path still
// reaches it; requestsTo matches both routes against the whole path.
const std::string queryRoute = R"((.*)/api/update/(.*))";
const std::string packageRoute = R"(/packages/(.*))";

}  // namespace

UpdateServer::UpdateServer()
{
    // Copies the current answer under the lock. With piece set, the body goes out chunked in
    // pieces of that many bytes, each after the pause, with no Content-Length.
    m_http.route("GET", queryRoute, [this](const LoopbackHttpServer::Request&) {
        std::lock_guard guard(m_lock);
        LoopbackHttpServer::Reply reply{m_answer.status, m_answer.body, "application/json", m_answer.headers};
        if (m_answer.piece > 0) {
            LoopbackHttpServer::Stream stream{m_answer.body, m_answer.body.size(), ' ', m_answer.piece, m_answer.pause};
            stream.chunked = true;
            reply.stream = std::move(stream);
            // Not a type the server compresses: what is counted is what went out.
            reply.contentType = "application/octet-stream";
        }
        return reply;
    });
    // matches[1] is the text after /packages/; a name that was never set gets a 404 with an empty
    // body. A package streams only when chunked or stallAfter is set; otherwise the whole body
    // goes out as a plain reply.
    m_http.route("GET", packageRoute, [this](const LoopbackHttpServer::Request& request) {
        std::lock_guard guard(m_lock);
        const auto found = m_packages.find(request.matches[1]);
        if (found == m_packages.end())
            return LoopbackHttpServer::Reply{404, "", "text/plain"};
        const Package& package = found->second;
        LoopbackHttpServer::Reply reply{package.status, package.bytes, "application/zip", package.headers};
        if (package.chunked || package.stallAfter) {
            LoopbackHttpServer::Stream stream{package.bytes, package.bytes.size()};
            stream.chunked = package.chunked;
            // The stream stops after stallAfter bytes for as long as the server holds streams; see
            // setPackage.
            stream.holdAt = package.stallAfter;
            reply.stream = std::move(stream);
        }
        return reply;
    });
}

UpdateServer::~UpdateServer() = default;

QUrl UpdateServer::base() const
{
    return m_http.url();
}

QUrl UpdateServer::packageUrl(const QString& name) const
{
    return m_http.url(QStringLiteral("/packages/") + name);
}

void UpdateServer::setAnswer(Reply reply)
{
    std::lock_guard guard(m_lock);
    m_answer = std::move(reply);
}

// A stalling package turns on the server's stream hold before it can be requested, so even the
// first download stops at stallAfter; releaseStall lifts the hold for every held stream.
void UpdateServer::setPackage(const std::string& name, Package package)
{
    std::lock_guard guard(m_lock);
    if (package.stallAfter)
        m_http.holdStreams();
    m_packages[name] = std::move(package);
}

void UpdateServer::releaseStall()
{
    m_http.releaseStreams();
}

// Only requests on the query route are held; package downloads keep being served.
void UpdateServer::holdAnswers()
{
    m_http.holdRequests(queryRoute);
}

void UpdateServer::releaseAnswers()
{
    m_http.releaseRequests();
}

namespace {

// Returns positions in the server's request list, in the order requests() gives them, of GET or
// HEAD requests whose whole path matches route. Positions rather than copies, because bytesSent is
// looked up by the same position.
std::vector<std::size_t> requestsTo(const LoopbackHttpServer& server, const std::string& route)
{
    const std::regex pattern(route);
    std::vector<std::size_t> found;
    const std::vector<LoopbackHttpServer::Request> requests = server.requests();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if ((requests[i].method == "GET" || requests[i].method == "HEAD")
            && std::regex_match(requests[i].path, pattern))
            found.push_back(i);
    }
    return found;
}

}  // namespace

// HEAD requests count as well as GET.
int UpdateServer::queryCount()
{
    return int(requestsTo(m_http, queryRoute).size());
}

std::optional<UpdateServer::Query> UpdateServer::lastQuery()
{
    const std::vector<std::size_t> queries = requestsTo(m_http, queryRoute);
    if (queries.empty())
        return std::nullopt;
    const LoopbackHttpServer::Request request = m_http.requests()[queries.back()];
    return Query{request.path, request.params, request.headers};
}

// Zero when no query has arrived yet; otherwise the bytes counted for the last query.
size_t UpdateServer::answerBytesSent()
{
    const std::vector<std::size_t> queries = requestsTo(m_http, queryRoute);
    return queries.empty() ? 0 : m_http.bytesSent(queries.back());
}

int UpdateServer::downloadCount()
{
    return int(requestsTo(m_http, packageRoute).size());
}

std::optional<UpdateServer::Query> UpdateServer::lastDownload()
{
    const std::vector<std::size_t> downloads = requestsTo(m_http, packageRoute);
    if (downloads.empty())
        return std::nullopt;
    const LoopbackHttpServer::Request request = m_http.requests()[downloads.back()];
    return Query{request.path, request.params, request.headers};
}

// --- values ---------------------------------------------------------------

UpdateManifest sampleManifest(const QUrl& url)
{
    UpdateManifest manifest;
    manifest.v = 1;
    manifest.product = QStringLiteral("PELL");
    manifest.platform = QStringLiteral("linux");
    manifest.version = QStringLiteral("1.3");
    manifest.build = QStringLiteral("12");
    manifest.url = url;
    manifest.fileName = QStringLiteral("PellVesk-1.3.zip");
    manifest.size = 100;
    manifest.sha256 = QString(64, QLatin1Char('0'));
    manifest.notes = QStringLiteral("Schneller verbinden.");
    manifest.published = 1717171717.5;
    return manifest;
}

// The token is inserted without JSON escaping, so it must hold no quotes or backslashes, which
// Base64URL text and '.' never do. For example, token "a.b" with available false gives
// {"available":false,"manifest":"a.b"}.
std::string answerWithToken(const QString& token, bool available)
{
    return std::string(R"({"available":)") + (available ? "true" : "false") + R"(,"manifest":")" + token.toStdString()
           + "\"}";
}

KitConfiguration testConfiguration(const QUrl& server, const QString& publicKey)
{
    return KitConfiguration(VeskApp::pell, QStringLiteral("pell"), server, publicKey);
}

// Returns false at the first step that fails; the steps already done are not undone. The program
// written here is a shell script, not a real build.
bool makeInstallFolder(const QString& folder, const QString& version, const QString& build, const QString& identifier,
                       const QString& marker)
{
    QDir dir;
    if (!dir.mkpath(folder + QStringLiteral("/bin")) || !dir.mkpath(folder + QStringLiteral("/libexec/pellvesk"))
        || !dir.mkpath(folder + QStringLiteral("/share/pellvesk")))
        return false;
    QFile program(folder + QStringLiteral("/bin/pellvesk"));
    if (!program.open(QIODevice::WriteOnly))
        return false;
    QByteArray script = "#!/bin/sh\n";
    // With a marker, the script writes "started" and its own $0 into that file when run.
    if (!marker.isEmpty())
        script += "echo \"started $0\" > '" + QFile::encodeName(marker) + "'\n";
    program.write(script);
    program.close();
    // Execute bits for owner, group and others so the script can be started directly.
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                           | QFileDevice::ExeOther);
    const QString exchange = folder + QStringLiteral("/libexec/pellvesk/exchange-folders");
    // QFile::copy does not overwrite, so the old tool is removed first; this lets the function run
    // again on an existing folder.
    QFile::remove(exchange);
    if (!QFile::copy(QStringLiteral(PV_EXCHANGE_TOOL), exchange))
        return false;
    QFile helper(folder + QStringLiteral("/libexec/pellvesk/com.pellvesk.helper"));
    if (!helper.open(QIODevice::WriteOnly))
        return false;
    helper.write("helper " + version.toUtf8() + '\n');
    helper.close();
    // The identifier key is added only when non-empty, so an empty identifier gives an install
    // without one.
    QJsonObject info{{QStringLiteral("CFBundleShortVersionString"), version},
                     {QStringLiteral("CFBundleVersion"), build}};
    if (!identifier.isEmpty())
        info.insert(QStringLiteral("CFBundleIdentifier"), identifier);
    // Written where Bundle looks for it, so the writer and the reader agree on the path.
    QFile infoFile(Bundle::infoFilePath(folder));
    if (!infoFile.open(QIODevice::WriteOnly))
        return false;
    infoFile.write(QJsonDocument(info).toJson());
    return true;
}

// Replaces the script with the start probe. The marker path is stored newline-terminated in
// share/pellvesk/start-marker rather than built into the program, and the result is true only if
// that write put out bytes.
bool useStartProbe(const QString& folder, const QString& marker)
{
    const QString program = folder + QStringLiteral("/bin/pellvesk");
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(PV_START_PROBE), program))
        return false;
    QFile markerName(folder + QStringLiteral("/share/pellvesk/start-marker"));
    if (!markerName.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return markerName.write(QFile::encodeName(marker) + '\n') > 0;
}

// Keyed by path relative to folder. Each value is the octal st_mode, a colon, then the link target
// for a symlink or the file's bytes for a regular file, and nothing more for a folder. For
// example, a 0644 file holding "hi" gives "100644:hi". lstat describes links themselves rather
// than what they point to.
QMap<QString, QByteArray> folderSnapshot(const QString& folder)
{
    QMap<QString, QByteArray> snapshot;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        struct stat status {};
        lstat(QFile::encodeName(path).constData(), &status);
        QByteArray entry = QByteArray::number(status.st_mode, 8) + ':';
        // QFileInfo::isFile follows links, so links are recognised first from the lstat mode.
        if (S_ISLNK(status.st_mode))
            entry += QByteArray::fromStdString(
                std::filesystem::read_symlink(QFile::encodeName(path).toStdString()).string());
        else if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += file.readAll();
        }
        snapshot.insert(QDir(folder).relativeFilePath(path), entry);
    }
    return snapshot;
}

// ASSERT_TRUE ends the test at once when the install cannot be built.
void UpdateFixture::SetUp()
{
    ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10")));
}

// An empty serverUrl means the fixture's server; the updater gets the fixture key's public half,
// so tokens from serve() verify.
std::unique_ptr<UpdateManager> UpdateFixture::manager(UpdateManagerTestAccess::Options options, QUrl serverUrl)
{
    std::unique_ptr<UpdateManager> made = UpdateManagerTestAccess::make(
        testConfiguration(serverUrl.isEmpty() ? server.base() : serverUrl, key.publicKeyText()),
        Bundle(installFolder()), std::move(options));
    // As the program does: a release found unasked brings up the window.
    openUpdateWindowOnRequest(*made);
    return made;
}

// Returns bare names, not paths, of entries in the updater's work parent matching
// VeskKit-Update-*, hidden and system entries included.
QStringList workFoldersNow()
{
    return QDir(UpdateWorkFolder::parentFolder())
        .entryList({QStringLiteral("VeskKit-Update-*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// After the first failure the remaining entries are skipped, but the archive is still closed and
// freed. The result is true only when opening, every header and data write, and closing all
// succeeded.
bool writeZip(const QString& path, const std::vector<ZipEntry>& entries)
{
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    bool ok = archive_write_open_filename(zip, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ZipEntry& e : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        // Permission bits only; the type is set in the switch below.
        archive_entry_set_perm(entry, e.mode);
        switch (e.type) {
        case ZipEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The header announces exactly the length of data, which the data write below then
            // supplies.
            archive_entry_set_size(entry, la_int64_t(e.data.size()));
            break;
        case ZipEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ZipEntry::Type::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.data.c_str());
            break;
        }
        ok = archive_write_header(zip, entry) == ARCHIVE_OK;
        // An empty file gets its header alone, with size 0.
        if (ok && e.type == ZipEntry::Type::file && !e.data.empty())
            ok = archive_write_data(zip, e.data.data(), e.data.size()) == la_ssize_t(e.data.size());
        archive_entry_free(entry);
    }
    // Close runs even after a failure, and its result is folded into the outcome.
    ok = archive_write_close(zip) == ARCHIVE_OK && ok;
    archive_write_free(zip);
    return ok;
}

// Lists each file and link whose name contains '/', by the path after the first part, with the
// SHA-256 of data; for a link that is the target text. Folders and top-level names are skipped.
// The release name comes from the last listed entry's first part, or "pellvesk" when none is
// listed. For example, "pellvesk/bin/pellvesk" with mode 0755 becomes path "bin/pellvesk", kind
// file, size 10, executable true.
ZipEntry signatureEntry(const std::vector<ZipEntry>& entries, const TestSigningKey& key)
{
    std::string release = "pellvesk";
    QJsonArray files;
    for (const ZipEntry& e : entries) {
        const std::string::size_type slash = e.name.find('/');
        if (slash == std::string::npos || e.type == ZipEntry::Type::folder)
            continue;
        release = e.name.substr(0, slash);
        const QByteArray data = QByteArray::fromStdString(e.data);
        QJsonObject item{{QStringLiteral("path"), QString::fromStdString(e.name.substr(slash + 1))},
                         {QStringLiteral("sha256"),
                          QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex())}};
        if (e.type == ZipEntry::Type::link) {
            item.insert(QStringLiteral("kind"), QStringLiteral("link"));
            item.insert(QStringLiteral("executable"), false);
        } else {
            item.insert(QStringLiteral("kind"), QStringLiteral("file"));
            item.insert(QStringLiteral("size"), qint64(data.size()));
            // Only the owner execute bit decides: 0700 counts as executable, 0655 does not.
            item.insert(QStringLiteral("executable"), bool(e.mode & S_IXUSR));
        }
        files.append(item);
    }
    const QByteArray list = QJsonDocument(QJsonObject{{QStringLiteral("files"), files}}).toJson(QJsonDocument::Compact);
    // The signature entry is built after the loop, so it never appears in the list it signs.
    return {release + "/share/pellvesk/files.sig", ZipEntry::Type::file, key.token(list).toStdString(), 0644};
}

// Runs the repository's package script as --key keyFile folder output, with stdout and stderr
// merged. Waits at most 60 seconds and fills log, when given, even on failure; the result is true
// only when the script finished in time, exited normally, and returned code 0.
bool runPackageScript(const QString& keyFile, const QString& folder, const QString& output, QString* log)
{
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(PV_SOURCE_DIR "/scripts/package"), {QStringLiteral("--key"), keyFile, folder, output});
    const bool finished = script.waitForFinished(60000);
    if (log)
        *log = QString::fromUtf8(script.readAll());
    return finished && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
}
