#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The kit's one way to exchange a request with a web server: the desk, the
// error reports, the updater and the setup's package download all send
// through it, so that they agree on what a body may cost and on when the
// server has answered.
//
//     HttpClient::Answer answer = co_await HttpClient::get(request, {1024 * 1024});
//     if (!answer.status) ...        // no HTTP answer: offline, time-out, cut off
//
// Every request asks for the body as the server stores it
// ("Accept-Encoding: identity"): the bound counts what arrives, and Qt
// inflates nothing past it. Redirects and the idle time-out stay the
// request's own (its redirect rule and transfer time-out). The awaiting
// coroutine resumes on its own thread, which needs an event loop.
//
// Qt Network and the libraries it pulls in (Kerberos, libproxy, …) are not
// loaded at the program's start: the exchanges run in a module of their own
// (libexec/pellvesk/libpellvesk-network.so), opened at the first request.
// Where it cannot be opened, every exchange ends without an HTTP answer.
class HttpClient {
public:
    // What is asked for, as Qt's request would carry it.
    struct Request {
        enum class Redirects {
            notFollowed,  // the answer of a redirect is the answer
            noLessSafe,   // followed, but never from HTTPS to HTTP
        };

        Request() = default;
        explicit Request(QUrl address)
            : url(std::move(address))
        {}
        void setRawHeader(const QByteArray& name, const QByteArray& value) { headers.append({name, value}); }

        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        // The longest silence of the server while the exchange runs; none
        // when zero.
        std::chrono::milliseconds transferTimeout{0};
        // None: the network manager's own rule (the thread's follows none).
        std::optional<Redirects> redirects;
        // Never answered from a cache.
        bool alwaysNetwork = false;
    };

    // A network manager of the caller's own instead of the thread's, made at
    // its first exchange; destroying it ends whatever still runs through it.
    // Its redirect rule is Qt's default (no less safe).
    class Network {
    public:
        Network() = default;
        ~Network();
        Network(const Network&) = delete;
        Network& operator=(const Network&) = delete;
        // The manager, made now if need be; none when the module is missing.
        QObject* manager();

    private:
        QObject* m_manager = nullptr;
    };

    // QNetworkReply::NetworkError's values (the codes error reports name).
    static constexpr int noError = 0;
    static constexpr int unknownNetworkError = 99;

    // What one exchange may take.
    struct Bounds {
        // Bytes of a 2xx body at most; one more and the rest is not waited
        // for (the answer is cut off).
        qint64 limit = 0;
        // When above zero, the exchange as a whole may last no longer: a
        // server that trickles a byte now and then never trips the idle
        // time-out.
        std::chrono::milliseconds deadline{0};
        // How much Qt's network thread may hold ahead of the reading (zero:
        // no bound). Without a bound, a busy reader lets Qt take in a large
        // body, hundreds of megabytes, before the cut comes.
        qint64 readBuffer = 1024 * 1024;
        // Also take (and bound) the body of a status outside 2xx, for a
        // caller that reads what an error status carries.
        bool everyStatus = false;
    };

    // Takes the body piece by piece instead of collecting it: false ends
    // the exchange at once (an abort, so no HTTP answer).
    using Sink = std::function<bool(const QByteArray& piece)>;

    struct Answer {
        // The HTTP status; none when no HTTP answer came back (see
        // answeredOverHttp()) or the body was cut off.
        std::optional<int> status;
        // The 2xx body as it came, when no sink took it. The body of any
        // other status is not read: the exchange ends once its status is
        // known (only the status counts), unless the bounds ask for every
        // status.
        QByteArray body;
        // More than the limit arrived.
        bool cutOff = false;
        // Qt's account of the exchange, for callers that report it: a
        // QNetworkReply::NetworkError (unknownNetworkError when the module
        // is missing).
        int error = noError;
        QString errorString;
    };

    // Called with the reply as soon as it exists, for a caller that may
    // abort it (abort()); the reply goes after the exchange (never hold it
    // longer than a QPointer does).
    using Started = std::function<void(QObject* reply)>;

    // GET, and POST of body, through network (the calling thread's manager
    // when none is named).
    static QCoro::Task<Answer> get(Request request, Bounds bounds, Sink sink = {}, Started started = {});
    static QCoro::Task<Answer> get(Network& network, Request request, Bounds bounds, Sink sink = {},
                                   Started started = {});
    static QCoro::Task<Answer> post(Request request, QByteArray body, Bounds bounds);

    // Ends a reply that Started handed out; its exchange then has no answer.
    static void abort(QObject* reply);

    // Whether host is a literal loopback address (127.0.0.0/8, ::1).
    static bool isLoopbackAddress(const QString& host);

    // Whether requests that carry secrets may go to server at all: HTTPS, or
    // plain HTTP to a literal loopback address (127.0.0.0/8, ::1).
    static bool isAllowedServer(const QUrl& server);

    // server with an already percent-encoded path appended below its own.
    static QUrl below(const QUrl& server, const QString& encodedPath);

private:
    static QCoro::Task<Answer> exchange(QObject* network, Request request, std::optional<QByteArray> body,
                                        Bounds bounds, Sink sink, Started started);
};
