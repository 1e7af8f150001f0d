/*
 * Loads the network module lazily and forwards every exchange, abort and loopback check to its
 * function table. module() resolves the table once per process: first from a symbol the program
 * already has, otherwise by opening the library under the bundle's libexec directory, and it
 * caches the outcome together with any failure text. Without a table, an exchange ends with
 * unknownNetworkError and no status, abort does nothing, and loopback checks answer false, so
 * plain HTTP is then never allowed.
 */
#include "HttpClient.h"

#include "Bundle.h"
#include "HttpTransport.h"
#include "SharedLibrary.h"

#include <QFile>

#include <dlfcn.h>

namespace {

using Entry = const HttpTransport* (*)();

// transport is null exactly when the module could not be had; error then says why.
struct Module {
    const HttpTransport* transport = nullptr;
    QString error;
};

// Opened once, by whichever thread asks first, and never closed: its
// replies and managers may outlive any one exchange.
const Module& module()
{
    // The initialisation of a function-local static runs once even under concurrent first calls; a
    // failed open is cached and never tried again.
    static const Module opened = [] {
        Module result;
        // A program linked with the module (the test suites) has it already.
        if (auto entry = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, PV_HTTP_TRANSPORT_ENTRY))) {
            result.transport = entry();
            return result;
        }
        result.transport = openHttpTransport(
            QFile::encodeName(Bundle::main().path() + QStringLiteral("/libexec/pellvesk/libpellvesk-network.so")),
            result.error);
        return result;
    }();
    return opened;
}

}  // namespace

const HttpTransport* openHttpTransport(const QByteArray& path, QString& error)
{
    Entry entry = nullptr;
    // The handle is never closed, with or without the wrapper.
    SharedLibrary library(path.constData());
    // Fails when the file cannot be loaded or lacks the entry symbol; the loader's message is
    // kept.
    if (!library.resolve(PV_HTTP_TRANSPORT_ENTRY, entry)) {
        error = QString::fromStdString(library.error());
        return nullptr;
    }
    return entry();
}

HttpClient::Network::~Network()
{
    // Its replies go with it; their exchanges end without an answer.
    delete m_manager;
}

QObject* HttpClient::Network::manager()
{
    // Made at the first call only; while the module is missing it stays null, since module() never
    // retries.
    if (!m_manager && module().transport)
        m_manager = module().transport->newNetwork();
    return m_manager;
}

QCoro::Task<HttpClient::Answer> HttpClient::get(Request request, Bounds bounds, Sink sink, Started started)
{
    // A null network stands for the calling thread's manager, and an empty body makes the exchange
    // a GET.
    return exchange(nullptr, std::move(request), std::nullopt, bounds, std::move(sink), std::move(started));
}

QCoro::Task<HttpClient::Answer> HttpClient::get(Network& network, Request request, Bounds bounds, Sink sink,
                                                Started started)
{
    return exchange(network.manager(), std::move(request), std::nullopt, bounds, std::move(sink), std::move(started));
}

QCoro::Task<HttpClient::Answer> HttpClient::post(Request request, QByteArray body, Bounds bounds)
{
    // No sink or Started: the body is collected into the Answer, and the reply cannot be aborted.
    return exchange(nullptr, std::move(request), std::move(body), bounds, {}, {});
}

QCoro::Task<HttpClient::Answer> HttpClient::exchange(QObject* network, Request request, std::optional<QByteArray> body,
                                                     Bounds bounds, Sink sink, Started started)
{
    const HttpTransport* transport = module().transport;
    if (!transport) {
        // An answer without status, just as an exchange that never reached the server would give.
        Answer answer;
        answer.error = unknownNetworkError;
        answer.errorString = QStringLiteral("The network module cannot be opened: ") + module().error;
        co_return answer;
    }
    co_return co_await transport->exchange(network, std::move(request), std::move(body), bounds, std::move(sink),
                                           std::move(started));
}

void HttpClient::abort(QObject* reply)
{
    if (reply && module().transport)
        module().transport->abort(reply);
}

bool HttpClient::isAllowedServer(const QUrl& server)
{
    if (!server.isValid() || server.host().isEmpty())
        return false;
    if (server.scheme() == QLatin1String("https"))
        return true;
    if (server.scheme() != QLatin1String("http"))
        return false;
    return isLoopbackAddress(server.host());
}

bool HttpClient::isLoopbackAddress(const QString& host)
{
    const HttpTransport* transport = module().transport;
    return transport && transport->isLoopbackAddress(host);
}

QUrl HttpClient::below(const QUrl& server, const QString& encodedPath)
{
    QUrl url = server;
    QString path = server.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // In strict mode, invalid characters in encodedPath leave the URL invalid instead of being
    // corrected.
    url.setPath(path + encodedPath, QUrl::StrictMode);
    return url;
}
