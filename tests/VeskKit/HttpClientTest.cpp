#include "HttpClient.h"
#include "HttpTransport.h"

#include "EventLoopWait.h"
#include "LoopbackHttpServer.h"
#include "NetworkReplies.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Request = LoopbackHttpServer::Request;
using Reply = LoopbackHttpServer::Reply;
using Stream = LoopbackHttpServer::Stream;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A reply whose error and status a test sets: the rule reads nothing else.
class FixedReply : public QNetworkReply {
public:
    FixedReply(QNetworkReply::NetworkError error, std::optional<int> status)
    {
        setError(error, QString());
        if (status)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, *status);
    }
    void abort() override {}

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

// A server that answers every path with one reply.
class OneReplyServer : public LoopbackHttpServer {
public:
    explicit OneReplyServer(Reply reply)
    {
        route(".*", [reply](const Request&) { return reply; });
    }
    HttpClient::Request request() const
    {
        HttpClient::Request request(url(QStringLiteral("/x")));
        request.transferTimeout = 5000ms;
        return request;
    }
    // What the connection took, once the server's thread has seen it close.
    qint64 settledBytesSent()
    {
        qint64 last = -1;
        for (int i = 0; i < 50 && qint64(bytesSent()) != last; ++i) {
            last = qint64(bytesSent());
            settle(20);
        }
        return qint64(bytesSent());
    }
};

Reply streamed(Stream stream, int status = 200)
{
    return Reply{status, "", "application/octet-stream", {}, 0ms, stream};
}

}  // namespace

// Qt names an HTTP error status as an error of its own; only failures below
// HTTP, and anything without a status, leave the exchange unanswered.
TEST(HttpClient, WhatCountsAsAnAnswerOverHttp)
{
    const struct {
        const char* name;
        QNetworkReply::NetworkError error;
        std::optional<int> status;
        bool answered;
    } rows[] = {
        {"200", QNetworkReply::NoError, 200, true},
        {"404", QNetworkReply::ContentNotFoundError, 404, true},
        {"403", QNetworkReply::ContentAccessDenied, 403, true},
        {"409", QNetworkReply::ContentConflictError, 409, true},
        {"other 4xx", QNetworkReply::UnknownContentError, 418, true},
        {"405", QNetworkReply::ContentOperationNotPermittedError, 405, true},
        {"400", QNetworkReply::ProtocolInvalidOperationError, 400, true},
        {"407", QNetworkReply::ProxyAuthenticationRequiredError, 407, true},
        {"500", QNetworkReply::InternalServerError, 500, true},
        {"503", QNetworkReply::ServiceUnavailableError, 503, true},
        {"other 5xx", QNetworkReply::UnknownServerError, 599, true},
        {"refused", QNetworkReply::ConnectionRefusedError, std::nullopt, false},
        {"no status at all", QNetworkReply::NoError, std::nullopt, false},
        {"no status, 404 named", QNetworkReply::ContentNotFoundError, std::nullopt, false},
        {"time-out after the headers", QNetworkReply::OperationCanceledError, 200, false},
        {"closed in the body", QNetworkReply::RemoteHostClosedError, 200, false},
        {"secure connection failed", QNetworkReply::SslHandshakeFailedError, 200, false},
        {"broken framing", QNetworkReply::ProtocolFailure, 200, false},
        {"proxy gone", QNetworkReply::ProxyConnectionClosedError, 200, false},
    };
    for (const auto& row : rows) {
        const FixedReply reply(row.error, row.status);
        EXPECT_EQ(answeredOverHttp(reply), row.answered) << row.name;
    }
}

TEST(HttpClient, ABodyIsTakenUpToItsBoundAndCutOffOneBytePast)
{
    {
        OneReplyServer server(streamed({"head", 64}));
        const HttpClient::Answer answer = await(HttpClient::get(server.request(), {64}));
        ASSERT_EQ(answer.status, 200);
        EXPECT_FALSE(answer.cutOff);
        EXPECT_EQ(answer.body, QByteArray("head") + QByteArray(60, ' '));
    }
    {
        OneReplyServer server(streamed({"head", 65}));
        const HttpClient::Answer answer = await(HttpClient::get(server.request(), {64}));
        EXPECT_EQ(answer.status, std::nullopt);
        EXPECT_TRUE(answer.cutOff);
        EXPECT_TRUE(answer.body.isEmpty());
    }
    // The rest of a large body is not waited for.
    const qint64 total = 256 * MiB;
    OneReplyServer server(streamed({"", std::size_t(total)}));
    const HttpClient::Answer answer = await(HttpClient::get(server.request(), {MiB}));
    EXPECT_TRUE(answer.cutOff);
    EXPECT_LT(server.settledBytesSent(), total / 2) << "the client read on to the end";
}

// While the thread that reads is busy (a slow or loaded machine), Qt's
// network thread takes in the body only as far as its read buffer: a large
// answer cannot fill the memory before the cut comes.
TEST(HttpClient, WhileTheReaderIsBusyQtHoldsNoMoreThanItsReadBuffer)
{
    const qint64 total = 512 * MiB;
    OneReplyServer server(streamed({"", std::size_t(total)}));
    bool stalled = false;
    const HttpClient::Answer answer = await(HttpClient::get(server.request(), {MiB}, [&](const QByteArray&) {
        if (!stalled) {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        return true;
    }));
    EXPECT_TRUE(answer.cutOff);
    EXPECT_LT(server.settledBytesSent(), 32 * MiB) << "Qt took in the body while the reader was busy";
}

// Only the status of a failed answer counts: its body neither counts against
// the bound nor comes back, nor is it read on (an endless one would never end).
TEST(HttpClient, AFailedAnswerKeepsItsStatusAndLetsItsBodyGo)
{
    const qint64 total = 64 * MiB;
    OneReplyServer server(streamed({"not found", std::size_t(total)}, 404));
    const HttpClient::Answer answer = await(HttpClient::get(server.request(), {1024}));
    EXPECT_EQ(answer.status, 404);
    EXPECT_FALSE(answer.cutOff);
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_LT(server.settledBytesSent(), total / 2) << "the client read the error body on to the end";

    // A caller that reads error bodies gets them, under the same bound.
    const HttpClient::Bounds everyStatus{.limit = 1024, .everyStatus = true};
    const HttpClient::Answer past = await(HttpClient::get(server.request(), everyStatus));
    EXPECT_EQ(past.status, std::nullopt);
    EXPECT_TRUE(past.cutOff);
    OneReplyServer small(Reply{403, R"({"message":"no"})"});
    const HttpClient::Answer read = await(HttpClient::get(small.request(), everyStatus));
    EXPECT_EQ(read.status, 403);
    EXPECT_EQ(read.body, QByteArray(R"({"message":"no"})"));
}

TEST(HttpClient, ATricklingAnswerEndsAtTheDeadline)
{
    OneReplyServer server(streamed({"", 200, ' ', 1, 50ms}));
    QElapsedTimer clock;
    clock.start();
    const HttpClient::Answer answer = await(HttpClient::get(server.request(), {MiB, 600ms}));
    EXPECT_EQ(answer.status, std::nullopt);
    EXPECT_FALSE(answer.cutOff);
    EXPECT_EQ(answer.error, QNetworkReply::OperationCanceledError);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_LT(server.settledBytesSent(), 200);
}

TEST(HttpClient, ASinkTakesTheBodyAndCanStopIt)
{
    const std::string head = "0123456789";
    {
        OneReplyServer server(streamed({head, std::size_t(3 * MiB), '.', 64 * 1024}));
        QByteArray taken;
        int pieces = 0;
        const HttpClient::Answer answer =
            await(HttpClient::get(server.request(), {3 * MiB}, [&](const QByteArray& piece) {
                taken += piece;
                ++pieces;
                return true;
            }));
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(answer.body.isEmpty()) << "the sink took it";
        EXPECT_EQ(taken.size(), 3 * MiB);
        EXPECT_TRUE(taken.startsWith(QByteArray::fromStdString(head)));
        EXPECT_GT(pieces, 1) << "piece by piece, not whole";
    }
    const qint64 total = 256 * MiB;
    OneReplyServer server(streamed({"", std::size_t(total)}));
    qint64 taken = 0;
    const HttpClient::Answer answer = await(HttpClient::get(server.request(), {total}, [&](const QByteArray& piece) {
        taken += piece.size();
        return taken < MiB;
    }));
    EXPECT_EQ(answer.status, std::nullopt) << "a stopped exchange is no answer";
    EXPECT_FALSE(answer.cutOff);
    EXPECT_LT(server.settledBytesSent(), total / 2);
}

// Whoever may cancel gets the reply while it runs; an abort is no answer.
TEST(HttpClient, TheStartedReplyCanBeAborted)
{
    OneReplyServer server(streamed({"", 100, ' ', 1, 100ms}));
    QPointer<QObject> running;
    QCoro::Task<HttpClient::Answer> task =
        HttpClient::get(server.request(), {MiB}, {}, [&](QObject* reply) { running = reply; });
    ASSERT_TRUE(running);
    HttpClient::abort(running);
    const HttpClient::Answer answer = await(std::move(task));
    EXPECT_EQ(answer.status, std::nullopt);
    EXPECT_EQ(answer.error, QNetworkReply::OperationCanceledError);
}

// The body comes as the server stores it, so that the bound counts what
// arrives: the request says so, and a compressed answer stays compressed.
TEST(HttpClient, EveryRequestAsksForUnencodedBytes)
{
    const std::string plain = std::string(R"({"a":1})") + std::string(MiB, ' ');
    const std::string compressed = gzipped(plain);
    ASSERT_FALSE(compressed.empty());
    OneReplyServer server(Reply{200, compressed, "application/json", {{"Content-Encoding", "gzip"}}});
    HttpClient::Request asked = server.request();
    asked.setRawHeader("Accept-Encoding", "gzip, deflate");

    const HttpClient::Answer got = await(HttpClient::get(asked, {2 * MiB}));
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body, QByteArray::fromStdString(compressed)) << "not inflated";
    const HttpClient::Answer posted = await(HttpClient::post(server.request(), QByteArray("{}"), {2 * MiB}));
    EXPECT_EQ(posted.status, 200);

    const std::vector<Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const Request& request : requests)
        EXPECT_EQ(request.header("Accept-Encoding"), "identity") << request.method;
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "{}");
}

TEST(HttpClient, NoServerIsNoAnswer)
{
    const HttpClient::Request request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort())));
    const HttpClient::Answer answer = await(HttpClient::get(request, {MiB}));
    EXPECT_EQ(answer.status, std::nullopt);
    EXPECT_EQ(answer.error, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(answer.errorString.isEmpty());
}

TEST(HttpClient, PathsGoBelowTheServersOwn)
{
    const struct {
        const char* server;
        const char* expected;
    } rows[] = {
        {"https://api.example.test", "https://api.example.test/api/errors"},
        {"https://api.example.test/", "https://api.example.test/api/errors"},
        {"https://api.example.test/base", "https://api.example.test/base/api/errors"},
        {"http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base/api/errors"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(HttpClient::below(QUrl(QString::fromUtf8(row.server)), QStringLiteral("api/errors")).toString(),
                  QString::fromUtf8(row.expected))
            << row.server;
    }
    EXPECT_EQ(HttpClient::below(QUrl(QStringLiteral("https://h/")), QStringLiteral("a%2Fb/c")).path(QUrl::FullyEncoded),
              QStringLiteral("/a%2Fb/c"));
}

// The program opens the module from its install at the first request; this
// suite links it, so opening the build's file must give the very table that
// is already loaded, and a missing file none, saying which.
TEST(HttpClient, TheNetworkModuleIsOpenedFromItsFileOrNotAtAll)
{
    QString error;
    EXPECT_EQ(openHttpTransport(PV_BINARY_DIR "/libexec/pellvesk/libpellvesk-network.so", error),
              pellveskHttpTransport())
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    EXPECT_EQ(openHttpTransport(PV_BINARY_DIR "/libexec/pellvesk/no-such-module.so", error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("no-such-module.so"))) << error.toStdString();
}
