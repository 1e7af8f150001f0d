/*
 * Tests SharedStatus, which runs a collection function and passes its result to each request's
 * callback. Requests that arrive while a collection is running must wait for the next one rather
 * than take an older result. Many simultaneous requests must still be served by only a few
 * collections. The last test checks the same through the daemon, counting how often a fake tunnel
 * socket is asked.
 */
#include "FakeUapiServer.h"
#include "SharedStatus.h"
#include "Slowdown.h"
#include "SocketClient.h"
#include "TempDir.h"
#include "TestDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A collection that takes a while and says which one it was.
class NumberedCollection {
public:
    std::string operator()()
    {
        // started is incremented before the sleep, so a result n means collection n had begun. The
        // 100 ms sleep keeps each collection running long enough for other requests to arrive
        // during it.
        const int number = ++started;
        std::this_thread::sleep_for(100ms);
        return std::to_string(number);
    }
    std::atomic<int> started{0};
};

int numberOf(const std::string& answer)
{
    return std::stoi(answer);
}

}  // namespace

TEST(SharedStatus, ARequestDuringACollectionTakesTheNextOne)
{
    NumberedCollection collection;
    SharedStatus<std::string> shared([&] { return collection(); });
    std::promise<int> first;
    std::thread a([&] { shared.request([&](const std::string& r) { first.set_value(numberOf(r)); }); });
    // Spins until collection 1 has begun, so that thread b's request lands while it runs.
    while (collection.started.load() == 0)
        std::this_thread::yield();
    // Collection 1 is running: what it found may be older than this request.
    std::promise<int> second;
    std::thread b([&] { shared.request([&](const std::string& r) { second.set_value(numberOf(r)); }); });
    EXPECT_EQ(first.get_future().get(), 1);
    // b must get 2, not the result of collection 1, which began before b asked.
    EXPECT_EQ(second.get_future().get(), 2);
    a.join();
    b.join();
}

TEST(SharedStatus, ManyAtOnceShareAFewCollectionsAndNoneGetsAnOlderAnswer)
{
    NumberedCollection collection;
    SharedStatus<std::string> shared([&] { return collection(); });
    constexpr int clients = 100;
    std::latch go(clients);
    std::atomic<int> tooOld{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            // Read before the request is made. Its result must come from a collection that started
            // later, for example one numbered at least 2 if one had already started.
            const int startedBefore = collection.started.load();
            shared.request([&, startedBefore](const std::string& r) {
                ++answered;
                if (numberOf(r) <= startedBefore)
                    ++tooOld;
            });
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(answered.load(), clients);
    EXPECT_EQ(tooOld.load(), 0);
    // 100 requests released at once by the latch must cost at most three collections.
    EXPECT_LE(collection.started.load(), 3);
}

TEST(SharedStatus, TwoHundredClientsOfTheServerCostAFewCollections)
{
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "wireguard").c_str(), 0755), 0);
    // Each collection asks this tunnel once, and its answer takes a quarter second.
    FakeUapiServer tunnel(dir / "wireguard/wg0.sock", FakeUapiServer::Behaviour::late,
                          FakeUapiServer::typicalAnswer({{"1700000000", "10", "20"}}));
    ASSERT_TRUE(tunnel.listening());
    TestDaemon daemon(dir);
    ASSERT_TRUE(daemon.started());
    const std::string expected =
        R"({"success":true,"activeTunnels":["wg0"],"tunnelStatus":{"wg0":{"lastHandshake":1700000000,"rxBytes":10,"txBytes":20}}})"
        "\n";

    constexpr int clients = 200;
    std::latch go(clients);
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            go.arrive_and_wait();
            if (ask(daemon.socketPath(), R"({"command":"status"})") == expected)
                ++right;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(right.load(), clients);
    // Each collection connects once, so 200 status requests must cause at most four collections.
    EXPECT_LE(tunnel.connections(), 4) << "collections for " << clients << " clients";
    // With a worker per waiting request it took 200 / 16 collections in a row.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s * kSlowdown);
}
