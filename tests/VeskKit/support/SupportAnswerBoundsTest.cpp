/*
 * Checks that the support client holds every answer to its size bounds. StreamingServer streams a
 * set head, then filler up to a set length, and counts the bytes it got written; clientOf points a
 * SupportAPI at it. Each test reads that count through settledCount after the request fails, to
 * show the client stopped reading early rather than draining the body. The cases cover the general
 * answer bound, the deadline against a trickling body, an attachment's advertised size and
 * ceiling, and a gzip-encoded reply.
 */
#include "SupportTestKit.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using Case = SupportAPI::Failure::Case;
using namespace std::chrono_literals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A web service on 127.0.0.1 that sends a body of a given length in pieces
// and counts what it got written: a client that gives up early leaves the
// count short.
class StreamingServer : public LoopbackHttpServer {
public:
    // head, then filler up to length; piece bytes a write, each after pause.
    using Body = LoopbackHttpServer::Stream;

    explicit StreamingServer(const Body& body)
    {
        // Every path gets the same 200 reply, with an empty inline body, no extra headers and no
        // delay, and the streamed body carries the payload.
        route(".*", [body](const Request&) { return Reply{200, "", "application/octet-stream", {}, 0ms, body}; });
    }

    QUrl url() const { return LoopbackHttpServer::url(QStringLiteral("/")); }
    qint64 written() const { return qint64(bytesSent()); }
};

SupportAPI clientOf(const StreamingServer& server)
{
    // The third field is the whole-request deadline (the trickle test reads it as
    // Timeouts().deadline), kept at 60 s so these large bodies end on the size bounds, not on
    // time.
    return SupportAPI(server.url(), SupportAPI::Timeouts{2000ms, 2000ms, 60000ms});
}

// Gives the server's thread a moment to notice the closed connection.
qint64 settledCount(const StreamingServer& server)
{
    // Starting at -1 makes the first round always run, since written() is never negative. The loop
    // then ends once two reads in a row agree, or after 50 rounds of settle(20).
    qint64 last = -1;
    for (int i = 0; i < 50 && server.written() != last; ++i) {
        last = server.written();
        settle(20);
    }
    return server.written();
}

const std::string emptyList = R"({"tickets":[]})";

}  // namespace

TEST(SupportAnswerBounds, AnAnswerOfExactlyTheBoundIsTaken)
{
    ScopedXdgHome xdg;
    // The body is exactly Limits().answer bytes long, 16 MiB as the next line checks, with the
    // ticket list as its head. An empty result shows the full body was read and accepted, not
    // refused.
    StreamingServer server({emptyList, std::size_t(SupportAPI::Limits().answer)});
    EXPECT_EQ(SupportAPI::Limits().answer, 16 * MiB);
    EXPECT_TRUE(await(clientOf(server).listTickets({})).isEmpty());
}

TEST(SupportAnswerBounds, AnAnswerPastTheBoundIsCutOffAsItArrives)
{
    ScopedXdgHome xdg;
    {
        // One byte past the bound already turns the answer into the offline failure.
        StreamingServer server({emptyList, std::size_t(SupportAPI::Limits().answer + 1)});
        EXPECT_EQ(failureOf(clientOf(server).listTickets({})), failureCase(Case::offline));
    }
    const qint64 total = 256 * MiB;
    // At 256 MiB the body is far past the 16 MiB bound. If the client closes once the bound is
    // passed, the server has written well under 128 MiB.
    StreamingServer server({emptyList, std::size_t(total)});
    EXPECT_EQ(failureOf(clientOf(server).post(QStringLiteral("api/errors"), {{"kind", "crash"}})),
              failureCase(Case::offline));
    const qint64 written = settledCount(server);
    EXPECT_LT(written, total / 2) << "the client read on to the end";
}

// A server that sends a byte now and then never trips the idle time-out;
// the deadline ends the request all the same.
TEST(SupportAnswerBounds, ATricklingAnswerEndsAtTheDeadline)
{
    ScopedXdgHome xdg;
    // One filler byte every 50 ms for a 200-byte body takes about 10 s. Each pause is far shorter
    // than the 1000 ms idle limits below, so only the 600 ms deadline can end the request.
    StreamingServer::Body trickle{emptyList, 200, ' ', 1, 50ms};
    StreamingServer server(trickle);
    SupportAPI api(server.url(), SupportAPI::Timeouts{1000ms, 1000ms, 600ms});
    EXPECT_EQ(SupportAPI::Timeouts().deadline, 300000ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(api.listTickets({})), failureCase(Case::offline));
    // Ending well under 5 s shows the deadline fired, not the end of the body. The server count
    // below 200 shows the body was not finished.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_LT(settledCount(server), 200);
}

// The service said how large the file is: one byte more and nothing is kept.
TEST(SupportAnswerBounds, AnAttachmentLargerThanAdvertisedIsRefused)
{
    ScopedXdgHome xdg;
    const QString folder = xdg.cacheHome() + QStringLiteral("/PellVesk/VeskKit-Support/att-1");
    const SupportAttachment attachment{QStringLiteral("att-1"), QStringLiteral("report.pdf"),
                                       QStringLiteral("application/pdf"), 10};
    {
        StreamingServer exact({"0123456789", 10});
        const QUrl file =
            await(clientOf(exact).downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k")));
        EXPECT_EQ(readFile(file.toLocalFile()), QByteArray("0123456789"));
        // Removes the cached copy, so the later checks that the folder is absent are not fooled by
        // this run.
        QDir(folder).removeRecursively();
    }
    {
        // The attachment advertises 10 bytes, so an 11th byte refuses the download and leaves no
        // folder behind.
        StreamingServer oneMore({"0123456789", 11});
        EXPECT_EQ(
            failureOf(clientOf(oneMore).downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k"))),
            failureCase(Case::offline));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    const qint64 total = 256 * MiB;
    StreamingServer large({"0123456789", std::size_t(total)});
    EXPECT_EQ(failureOf(clientOf(large).downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k"))),
              failureCase(Case::offline));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_LT(settledCount(large), total / 2) << "the client read on to the end";
}

// Whatever size the service advertises, an attachment has a ceiling.
TEST(SupportAnswerBounds, AnAttachmentNeverPassesItsCeiling)
{
    ScopedXdgHome xdg;
    EXPECT_EQ(SupportAPI::Limits().attachment, 100 * MiB);
    const SupportAttachment attachment{QStringLiteral("att-2"), QStringLiteral("big.bin"),
                                       QStringLiteral("application/octet-stream"), 1024 * MiB};
    const qint64 total = 256 * MiB;
    StreamingServer server({"", std::size_t(total)});
    SupportAPI api = clientOf(server);
    api.limits.attachment = 4 * MiB;
    EXPECT_EQ(failureOf(api.downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k"))),
              failureCase(Case::offline));
    EXPECT_FALSE(QFileInfo::exists(xdg.cacheHome() + QStringLiteral("/PellVesk/VeskKit-Support/att-2")));
    EXPECT_LT(settledCount(server), total / 2);
}

TEST(SupportAnswerBounds, ACompressedAnswerIsNeitherAskedForNorInflated)
{
    ScopedXdgHome xdg;
    // 32 MiB of JSON, compressed to a few kilobytes: inflated, past the bound.
    const std::string compressed = gzipped(emptyList + std::string(32 * MiB, ' '));
    ASSERT_FALSE(compressed.empty());
    LoopbackHttpServer server;
    server.route(".*", [&](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Reply{200, compressed, "application/json", {{"Content-Encoding", "gzip"}}};
    });
    // Both 20 s time-outs are longer than the 10 s check below, so a quick failure cannot come
    // from a time-out.
    const SupportAPI api(server.url(QStringLiteral("/")), SupportAPI::Timeouts{20000ms, 20000ms, 60000ms});
    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    try {
        await(api.listTickets({}));
    } catch (const std::exception&) {
        failed = true;
    }
    EXPECT_TRUE(failed) << "the compressed bytes are no answer";
    EXPECT_LT(clock.elapsed(), 10000) << "ended at once, not at the idle time-out";
    const std::vector<LoopbackHttpServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The client asked for an uncompressed answer, so the gzip bytes it got are not parsed as
    // JSON, and they are not inflated past the bound either.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "identity");
}
