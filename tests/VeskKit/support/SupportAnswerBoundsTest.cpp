#include "SupportTestKit.h"
#include "TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <httplib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using Case = SupportAPI::Failure::Case;
using namespace std::chrono_literals;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// A web service on 127.0.0.1 that sends a body of a given length in pieces
// and counts what it got written: a client that gives up early leaves the
// count short.
class StreamingServer {
public:
    struct Body {
        // The bytes that lead, then filler up to length.
        std::string head;
        qint64 length = 0;
        char filler = ' ';
        // Bytes per write, and the pause after each.
        std::size_t piece = 64 * 1024;
        std::chrono::milliseconds pause{0};
    };

    explicit StreamingServer(Body body)
        : m_body(std::move(body))
    {
        const auto handle = [this](const httplib::Request&, httplib::Response& out) {
            out.set_content_provider(
                std::size_t(m_body.length), "application/octet-stream",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::string piece(std::min(length, m_body.piece), m_body.filler);
                    for (std::size_t i = 0; i < piece.size() && offset + i < m_body.head.size(); ++i)
                        piece[i] = m_body.head[offset + i];
                    if (!sink.is_writable() || !sink.write(piece.data(), piece.size()))
                        return false;
                    m_written += qint64(piece.size());
                    if (m_body.pause.count() > 0) {
                        std::unique_lock guard(m_lock);
                        if (m_stopping.wait_for(guard, m_body.pause, [this] { return m_stopped; }))
                            return false;
                    }
                    return true;
                });
        };
        m_server.Get(".*", handle);
        m_server.Post(".*", handle);
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("the streaming server found no port on 127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!m_server.is_running() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(1ms);
    }

    ~StreamingServer()
    {
        {
            std::lock_guard guard(m_lock);
            m_stopped = true;
        }
        m_stopping.notify_all();
        m_server.stop();
        m_thread.join();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    qint64 written() const { return m_written.load(); }

private:
    Body m_body;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<qint64> m_written{0};
    std::mutex m_lock;
    std::condition_variable m_stopping;
    bool m_stopped = false;
};

SupportAPI clientOf(const StreamingServer& server)
{
    return SupportAPI(server.url(), SupportAPI::Timeouts{2000ms, 2000ms, 60000ms});
}

// Gives the server's thread a moment to notice the closed connection.
qint64 settledCount(const StreamingServer& server)
{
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
    StreamingServer server({emptyList, SupportAPI::Limits().answer});
    EXPECT_EQ(SupportAPI::Limits().answer, 16 * MiB);
    EXPECT_TRUE(await(clientOf(server).listTickets({})).isEmpty());
}

TEST(SupportAnswerBounds, AnAnswerPastTheBoundIsCutOffAsItArrives)
{
    ScopedXdgHome xdg;
    {
        StreamingServer server({emptyList, SupportAPI::Limits().answer + 1});
        EXPECT_EQ(failureOf(clientOf(server).listTickets({})), failureCase(Case::offline));
    }
    const qint64 total = 256 * MiB;
    StreamingServer server({emptyList, total});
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
    StreamingServer::Body trickle{emptyList, 200, ' ', 1, 50ms};
    StreamingServer server(trickle);
    SupportAPI api(server.url(), SupportAPI::Timeouts{1000ms, 1000ms, 600ms});
    EXPECT_EQ(SupportAPI::Timeouts().deadline, 300000ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(api.listTickets({})), failureCase(Case::offline));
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
        const QUrl file = await(clientOf(exact).downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k")));
        EXPECT_EQ(readFile(file.toLocalFile()), QByteArray("0123456789"));
        QDir(folder).removeRecursively();
    }
    {
        StreamingServer oneMore({"0123456789", 11});
        EXPECT_EQ(failureOf(clientOf(oneMore).downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k"))),
                  failureCase(Case::offline));
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    const qint64 total = 256 * MiB;
    StreamingServer large({"0123456789", total});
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
    StreamingServer server({"", total});
    SupportAPI api = clientOf(server);
    api.limits.attachment = 4 * MiB;
    EXPECT_EQ(failureOf(api.downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k"))),
              failureCase(Case::offline));
    EXPECT_FALSE(QFileInfo::exists(xdg.cacheHome() + QStringLiteral("/PellVesk/VeskKit-Support/att-2")));
    EXPECT_LT(settledCount(server), total / 2);
}
