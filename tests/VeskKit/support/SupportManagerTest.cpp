/*
 * Tests SupportManager against a loopback SupportTestServer, a FakeSecretStore and a store file
 * under a scoped XDG home. The clock, the poll pause and the URL opener are replaced through
 * Options. The fake sleep records each pause the poll loop asks for and holds it until the test
 * raises released, so nextPoll steps the loop one refresh at a time. Each test stores references
 * and queues the server's answer before makeManager, which waits for the first refresh to reach
 * its pause. Inode comparisons and ReplacementCounter tell whether and how often the store file
 * was replaced, and the fake secret store records which threads called it.
 */
#include "EventLoopWait.h"
#include "FakeSecretStore.h"
#include "SupportTestKit.h"
#include "SupportTestServer.h"
#include "TestEnv.h"

#include "DeviceIdentifier.h"
#include "KitConfiguration.h"
#include "KitLanguage.h"
#include "AppFacts.h"
#include "ScopedOsRelease.h"
#include "SupportManagerTestAccess.h"
#include "support/SupportManager.h"
#include "support/SupportView.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using namespace std::chrono_literals;
using Ref = SupportStore::Ref;

namespace {

// The poll's pauses as the manager asks for them; each ends when the test
// releases it.
struct FakePoll {
    // Every pause the loop asked for, in order; index i ends once released is above i.
    std::vector<std::chrono::milliseconds> pauses;
    int released = 0;
    // Set by TearDown, so that loops which outlive their manager sleep for a day instead of
    // checking every 5 ms.
    bool stopped = false;
};

// The FakePoll is shared, so a loop left running after the fixture is gone still reads valid
// state. For example, the first pause has index 0 and ends when released reaches 1.
QCoro::Task<> fakeSleep(std::shared_ptr<FakePoll> poll, std::chrono::milliseconds pause)
{
    const int index = int(poll->pauses.size());
    poll->pauses.push_back(pause);
    while (poll->released <= index) {
        // After the test a loop may go on without its manager: let it rest.
        QCoro::Task<> resting = QCoro::sleepFor(poll->stopped ? std::chrono::milliseconds(24h) : 5ms);
        co_await resting;
    }
}

// Returns 0 when stat fails. Because the store renames a new file over the old one, a changed
// inode means the file was replaced.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Counts the files that replace `name` in a folder, as the store writes it
// (a temporary file renamed over the old one).
class ReplacementCounter {
public:
    // The descriptor is non-blocking, so count() returns once no events are waiting.
    ReplacementCounter(const QString& folder, const QString& name)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFile::encodeName(name))
    {
        if (m_fd >= 0)
            m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~ReplacementCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // False if inotify could not be set up. The test asserts this first, so that a count of zero
    // can be trusted.
    bool watching() const { return m_fd >= 0 && m_watch >= 0; }

    // The replacements since the last call.
    int count()
    {
        int replaced = 0;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            // Reads until read returns 0 or −1; with IN_NONBLOCK, −1 means the queue is drained.
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return replaced;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Only events carrying the store's own name count. A temporary file's close-write
                // has the temporary name, while the rename over the store has the store's name.
                if (event->len > 0 && QByteArray(event->name) == m_name)
                    ++replaced;
                // Each record is the fixed header followed by len bytes of NUL-padded name, so the
                // offset advances by both.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    // −1 when inotify_init1 failed; the destructor and watching() check it.
    int m_fd;
    int m_watch = -1;
    QByteArray m_name;
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // The base eventFilter returns false, so every paint still reaches the widget.
        return QObject::eventFilter(watched, event);
    }
};

// Builds the body of a list answer, {"tickets": [...]}, with the tickets in the given order.
json listAnswer(const std::vector<json>& tickets)
{
    json list = json::array();
    for (const json& ticket : tickets)
        list.push_back(ticket);
    return {{"tickets", std::move(list)}};
}

class SupportManagerTest : public ::testing::Test {
protected:
    // Lets loops left over from this test's manager rest instead of spinning.
    void TearDown() override { poll->stopped = true; }

    // A manager on the fake clock, the fake poll and the fake Secret Service,
    // talking to the loopback server; the first refresh has run.
    std::unique_ptr<SupportManager> makeManager()
    {
        SupportManager::Options options;
        // The manager's time is the test's now, which tests advance by hand.
        options.clock = [this] { return now; };
        // The lambda holds its own copy of the shared FakePoll rather than this, so it stays valid
        // after the fixture ends.
        options.sleep = [poll = poll](std::chrono::milliseconds pause) { return fakeSleep(poll, pause); };
        // Records each URL the manager would open instead of opening it.
        options.open = [this](const QUrl& url) { opened.append(url); };
        options.secrets = &secrets;
        options.timeouts = {400ms, 400ms};
        // One more pause than before construction means the first refresh has finished and the
        // loop is waiting on its next pause.
        const size_t before = poll->pauses.size();
        auto manager = std::make_unique<SupportManager>(
            KitConfiguration(VeskApp::pell, QStringLiteral("pell"), server.url(QStringLiteral("/base/")),
                             QStringLiteral("k")),
            options);
        EXPECT_TRUE(waitUntil([&] { return poll->pauses.size() > before; }));
        return manager;
    }

    // A new store on the same file and the same fake secrets each time, so every load sees what is
    // on disk right now.
    SupportStore store() { return SupportStore(SupportStore::fileURL(QStringLiteral("PELL")), &secrets); }
    QString storeFile() { return store().url.toLocalFile(); }
    void storeRefs(QList<Ref> refs, QSet<QString> seen = {})
    {
        // Always saves the same address next to the given references and seen marks.
        store().save({std::move(refs), QStringLiteral("stored@example.test"), std::move(seen)});
    }
    // Lets the poll loop go on to its next refresh and waits for its pause.
    void nextPoll()
    {
        const size_t before = poll->pauses.size();
        // Raising released to the pause count ends the latest pause; the loop then runs one
        // refresh and asks for its next pause.
        poll->released = int(before);
        ASSERT_TRUE(waitUntil([&] { return poll->pauses.size() > before; }));
    }
    std::vector<SupportTestServer::Request> requestsTo(const std::string& below)
    {
        std::vector<SupportTestServer::Request> matching;
        for (const SupportTestServer::Request& request : server.requests()) {
            if (request.target == "/base/" + below)
                matching.push_back(request);
        }
        return matching;
    }

    ScopedXdgHome xdg;
    ScopedKitLanguage language{"en"};
    FakeSecretStore secrets;
    SupportTestServer server;
    std::shared_ptr<FakePoll> poll = std::make_shared<FakePoll>();
    // An arbitrary steady-clock point that tests move forward by hand.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000h);
    QList<QUrl> opened;
};

}  // namespace

TEST_F(SupportManagerTest, WithoutStoredRequestsTheFirstRefreshNeedsNoNetwork)
{
    auto manager = makeManager();
    EXPECT_TRUE(manager->tickets().isEmpty());
    EXPECT_EQ(manager->unreadCount(), 0);
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(manager->problem(), std::nullopt);
    // With nothing stored the loop pauses for 3600 s, the same as for a list with only closed
    // tickets.
    EXPECT_EQ(poll->pauses, (std::vector<std::chrono::milliseconds>{3600s}));
    EXPECT_TRUE(server.requests().empty());

    QSignalSpy loading(manager.get(), &SupportManager::isLoadingChanged);
    // A loud refresh with nothing to fetch does not even change isLoading.
    await(manager->refresh());
    EXPECT_EQ(loading.count(), 0);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SupportManagerTest, ThePausesFollowTheTickets)
{
    const struct {
        const char* name;
        QStringList statuses;
        std::chrono::seconds pause;
    } rows[] = {
        {"none", {}, 3600s},
        {"all closed", {QStringLiteral("closed"), QStringLiteral("closed")}, 3600s},
        {"closed and answered", {QStringLiteral("closed"), QStringLiteral("answered")}, 300s},
        {"open", {QStringLiteral("open")}, 300s},
        {"Closed is open", {QStringLiteral("Closed")}, 300s},
    };
    // Any status other than exactly "closed" shortens the pause to 300 s, so the comparison is
    // case-sensitive and "Closed" counts as open.
    for (const auto& row : rows) {
        QList<SupportTicket> tickets;
        for (const QString& status : row.statuses)
            tickets.append(SupportTicket::fromJson(ticketJson("t", status.toStdString()), {}));
        EXPECT_EQ(SupportManager::pollPause(tickets), row.pause) << row.name;
    }

    // Through the loop: the pause comes from the tickets just fetched, and
    // after a failure from the tickets kept.
    storeRefs({{QStringLiteral("t-1"), QStringLiteral("k1")}, {QStringLiteral("t-2"), QStringLiteral("k2")}});
    server.answer({200, listAnswer({ticketJson("t-1", "closed"), ticketJson("t-2", "answered")}).dump()});
    auto manager = makeManager();
    EXPECT_EQ(poll->pauses.back(), 300s);
    EXPECT_EQ(manager->tickets().size(), 2);

    // A 500 during a poll keeps both tickets and the 300 s pause, and sets no problem.
    server.answer({500, "{}"});
    nextPoll();
    EXPECT_EQ(poll->pauses.back(), 300s);
    EXPECT_EQ(manager->tickets().size(), 2);
    EXPECT_EQ(manager->problem(), std::nullopt);  // quiet

    server.answer({200, listAnswer({ticketJson("t-1", "closed"), ticketJson("t-2", "closed")}).dump()});
    nextPoll();
    EXPECT_EQ(poll->pauses.back(), 3600s);
    // Three list requests: the first refresh and two polls. The first body sends every stored id
    // with its token, in store order.
    EXPECT_EQ(requestsTo("api/support/tickets/list").size(), 3u);
    EXPECT_EQ(requestsTo("api/support/tickets/list")[0].json(),
              (json{{"tickets", json::array({{{"id", "t-1"}, {"token", "k1"}}, {{"id", "t-2"}, {"token", "k2"}}})}}));
}

TEST_F(SupportManagerTest, ActivationRefreshesOnlyMoreThanSixtySecondsAfterTheLastStart)
{
    storeRefs({{QStringLiteral("t-1"), QStringLiteral("k1")}});
    server.answer({200, listAnswer({ticketJson("t-1")}).dump()});
    auto manager = makeManager();
    ASSERT_EQ(requestsTo("api/support/tickets/list").size(), 1u);
    const auto activate = [](Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); };

    // Exactly 60 s after the last refresh started is not enough; more than sixty seconds must have
    // passed.
    now += 60s;
    activate(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(requestsTo("api/support/tickets/list").size(), 1u);

    // At 60 s plus 1 ms an inactive state still does nothing; only becoming active refreshes.
    now += 1ms;
    activate(Qt::ApplicationInactive);
    settle();
    EXPECT_EQ(requestsTo("api/support/tickets/list").size(), 1u);

    activate(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return requestsTo("api/support/tickets/list").size() == 2u; }));

    // That refresh started the 60 s anew.
    now += 30s;
    activate(Qt::ApplicationActive);
    settle();
    EXPECT_EQ(requestsTo("api/support/tickets/list").size(), 2u);
}

TEST_F(SupportManagerTest, LoudRefreshesShowFailuresAndQuietOnesDoNot)
{
    storeRefs({{QStringLiteral("t-1"), QStringLiteral("secret-k1")}});
    server.answer({200, listAnswer({ticketJson("t-1")}).dump()});
    auto manager = makeManager();
    ASSERT_EQ(manager->tickets().size(), 1);
    const QList<SupportTicket> kept = manager->tickets();

    server.answer({429, "{}"});
    // refresh(true) is quiet here: the 429 leaves problem unset and the tickets unchanged.
    await(manager->refresh(true));
    EXPECT_EQ(manager->problem(), std::nullopt);
    EXPECT_EQ(manager->tickets(), kept);

    // The answer is delayed 300 ms, so isLoading can be seen true right after the loud refresh
    // starts. The empty object has no ticket list.
    server.answer({200, "{}", "application/json", {}, 300ms});
    QCoro::Task<> loud = manager->refresh();
    EXPECT_TRUE(manager->isLoading());
    await(std::move(loud));
    // A decoding failure is shown as the no-connection text.
    EXPECT_EQ(manager->problem(), QStringLiteral("No connection to 127.0.0.1. Please try again in a moment."));
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(manager->tickets(), kept);

    server.answer({429, "{}"});
    await(manager->refresh());
    // A loud 429 gets its own text, not the no-connection one.
    EXPECT_EQ(manager->problem(), QStringLiteral("Too many messages right now – please try again in a few minutes."));

    server.answer({200, listAnswer({ticketJson("t-1", "answered")}).dump()});
    // A successful loud refresh clears the problem and replaces the ticket.
    await(manager->refresh());
    EXPECT_EQ(manager->problem(), std::nullopt);
    EXPECT_EQ(manager->tickets()[0].status, QStringLiteral("answered"));
}

TEST_F(SupportManagerTest, UnreadAnswersAreCountedPerMessageAndMarkedSeen)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")},
               {QStringLiteral("b"), QStringLiteral("kb")},
               {QStringLiteral("c"), QStringLiteral("kc")}},
              {QStringLiteral("seen-before")});
    // A message counts as unread when its flag is true and its id is not in seen. So a2, a3 and b1
    // make 3, while seen-before is already marked and neither a1 nor c1 is counted.
    server.answer(
        {200, listAnswer({ticketJson("a", "answered", "2025-03-04T10:00:00Z",
                                     json::array(
                                         {messageJson("a1", false), messageJson("a2", true), messageJson("a3", true)})),
                          ticketJson("b", "answered", "2025-03-04T10:00:00Z",
                                     json::array({messageJson("b1", true), messageJson("seen-before", true)})),
                          ticketJson("c", "open", "2025-03-04T10:00:00Z", json::array({messageJson("c1", false)}))})
                  .dump()});
    auto manager = makeManager();
    ASSERT_EQ(manager->tickets().size(), 3);
    const SupportTicket a = manager->tickets()[0];
    const SupportTicket b = manager->tickets()[1];
    const SupportTicket c = manager->tickets()[2];
    EXPECT_EQ(manager->unreadCount(), 3);
    EXPECT_TRUE(manager->isUnread(a));
    EXPECT_TRUE(manager->isUnread(b));
    EXPECT_FALSE(manager->isUnread(c));

    // Nothing to record: no write at all.
    const ino_t before = inodeOf(storeFile());
    // c has no unread message, so markSeen writes nothing and the inode stays.
    manager->markSeen(c);
    EXPECT_EQ(inodeOf(storeFile()), before);

    QSignalSpy counted(manager.get(), &SupportManager::unreadCountChanged);
    // Marking a adds a2 and a3 and leaves b1, so the count drops from 3 to 1 with a single signal.
    manager->markSeen(a);
    EXPECT_EQ(manager->unreadCount(), 1);
    EXPECT_EQ(counted.count(), 1);
    EXPECT_FALSE(manager->isUnread(a));
    EXPECT_EQ(store().load().seen,
              (QSet<QString>{QStringLiteral("seen-before"), QStringLiteral("a2"), QStringLiteral("a3")}));
    // The store kept the tokens through the write.
    EXPECT_EQ(store().load().tickets[1], (Ref{QStringLiteral("b"), QStringLiteral("kb")}));

    const ino_t afterFirst = inodeOf(storeFile());
    // Marking a again has nothing new to record, so nothing is written.
    manager->markSeen(a);
    EXPECT_EQ(inodeOf(storeFile()), afterFirst);
}

// The seen marks come from the refresh's one read of the store: the unread
// tests and the count of a list of many tickets never read the file again,
// and a mark set since is written at once and counted from memory.
TEST_F(SupportManagerTest, UnreadTestsUseTheSeenMarksOfTheLastRefresh)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")}}, {QStringLiteral("a1")});
    server.answer({200, listAnswer({ticketJson("a", "answered", "2025-03-04T10:00:00Z",
                                               json::array({messageJson("a1", true), messageJson("a2", true)}))})
                            .dump()});
    auto manager = makeManager();
    ASSERT_EQ(manager->tickets().size(), 1);
    const SupportTicket a = manager->tickets()[0];
    ASSERT_EQ(manager->unreadCount(), 1);

    // Until the next refresh the file is not asked: its marks gone from it
    // change nothing here.
    SupportStore::Data data = store().load();
    data.seen.clear();
    store().save(data);
    EXPECT_TRUE(manager->isUnread(a));
    // recountUnread counts from the marks held in memory, so the count stays at 1 although the
    // file was emptied.
    SupportManagerTestAccess::recountUnread(*manager);
    EXPECT_EQ(manager->unreadCount(), 1);

    manager->markSeen(a);
    EXPECT_FALSE(manager->isUnread(a));
    EXPECT_EQ(manager->unreadCount(), 0);
    // The write holds the in-memory marks, so a1, gone from the file, comes back beside a2.
    EXPECT_EQ(store().load().seen, (QSet<QString>{QStringLiteral("a1"), QStringLiteral("a2")}));

    // The next refresh reads the file again.
    data = store().load();
    data.seen = {QStringLiteral("a1")};
    store().save(data);
    await(manager->refresh());
    // The refresh reads only a1 from the file, so a2 is unread again and the count is 1.
    EXPECT_EQ(manager->unreadCount(), 1);
}

TEST_F(SupportManagerTest, EveryEmailAssignmentIsWritten)
{
    storeRefs({{QStringLiteral("t-1"), QStringLiteral("k1")}});
    server.answer({200, listAnswer({}).dump()});
    auto manager = makeManager();
    EXPECT_EQ(manager->email(), QStringLiteral("stored@example.test"));

    QSignalSpy changed(manager.get(), &SupportManager::emailChanged);
    const ino_t before = inodeOf(storeFile());
    // Setting the same address still rewrites the file (new inode) but emits no emailChanged; only
    // a different address signals.
    manager->setEmail(QStringLiteral("stored@example.test"));
    EXPECT_NE(inodeOf(storeFile()), before);
    EXPECT_EQ(changed.count(), 0);
    manager->setEmail(QStringLiteral("new@example.test"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store().load().email, QStringLiteral("new@example.test"));
    // Rewriting the address keeps the stored references.
    EXPECT_EQ(store().load().tickets, (QList<Ref>{{QStringLiteral("t-1"), QStringLiteral("k1")}}));
}

TEST_F(SupportManagerTest, SortingIsStableOnEqualTimes)
{
    storeRefs({{QStringLiteral("x"), QStringLiteral("k")}});
    server.answer({200, listAnswer({ticketJson("old", "open", "2025-03-01T10:00:00Z"),
                                    ticketJson("same-1", "open", "2025-03-04T10:00:00Z"),
                                    ticketJson("new", "open", "2025-03-05T10:00:00+01:00"),
                                    ticketJson("same-2", "open", "2025-03-04T11:00:00+01:00")})
                            .dump()});
    auto manager = makeManager();
    // Sorting is by instant, newest first. same-2's +01:00 time is the same instant as same-1's
    // UTC time, so the two are equal and keep their list order.
    SupportManagerTestAccess::sortByLatest(*manager);
    QStringList order;
    for (const SupportTicket& ticket : manager->tickets())
        order.append(ticket.id);
    EXPECT_EQ(order, (QStringList{QStringLiteral("new"), QStringLiteral("same-1"), QStringLiteral("same-2"),
                                  QStringLiteral("old")}));
}

TEST_F(SupportManagerTest, DiagnosticsAreThreeFactLinesAndTheHostsExtraText)
{
    const ScopedOsRelease system(ScopedOsRelease::testix());
    auto manager = makeManager();
    const QStringList facts{QStringLiteral("PellVesk ") + appVersionText(), QStringLiteral("Testix 7 (Probe)"),
                            hardwareModel()};
    // The three facts are the app with its version, the system from os-release and the hardware
    // model, one per line.
    EXPECT_EQ(manager->diagnosticsText(), facts.join(QLatin1Char('\n')));

    manager->diagnostics = [] { return QStringLiteral("  \n \t\n"); };
    // A host text of whitespace only adds nothing.
    EXPECT_EQ(manager->diagnosticsText().split(QLatin1Char('\n')), facts);

    manager->diagnostics = [] { return QStringLiteral(" Tunnel: 2 aktiv\n"); };
    // Any other host text is trimmed and follows the facts after an empty line.
    EXPECT_EQ(manager->diagnosticsText().split(QLatin1Char('\n')),
              facts + (QStringList{QString(), QStringLiteral("Tunnel: 2 aktiv")}));
}

TEST_F(SupportManagerTest, CreatingARequestSendsItsFieldsAndKeepsItsReference)
{
    const ScopedOsRelease system(ScopedOsRelease::testix());
    storeRefs({{QStringLiteral("older"), QStringLiteral("k-old")}});
    server.answer({200, listAnswer({ticketJson("older")}).dump()});
    auto manager = makeManager();
    const json created = {{"token", "tok-new"}, {"ticket", ticketJson("t-new")}};

    server.answer({200, created.dump()});
    const SupportUpload upload(QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArray("A"));
    // Subject, message and address are trimmed before sending; for example, "  Absturz\n" goes out
    // as "Absturz".
    const std::optional<SupportTicket> ticket =
        await(manager->create(QStringLiteral("bug"), QStringLiteral("  Absturz\n"), QStringLiteral("\nEs geht nicht. "),
                              QStringLiteral(" \tneu@example.test  "), false, {upload}));
    ASSERT_TRUE(ticket.has_value());
    EXPECT_EQ(ticket->id, QStringLiteral("t-new"));

    const json sent = requestsTo("api/support/tickets").at(0).json();
    // Ten keys without diagnostics. The attachment's bytes go out base64-encoded, and osVersion
    // comes from the scoped os-release.
    const json expected = {
        {"app", "PELL"},
        {"appVersion", appVersionText().toStdString()},
        {"kind", "bug"},
        {"subject", "Absturz"},
        {"message", "Es geht nicht."},
        {"email", "neu@example.test"},
        {"language", "en"},
        {"device", deviceIdentifier().toStdString()},
        {"platform", "Linux"},
        {"osVersion", "7.0.0"},
        {"attachments", json::array({{{"name", "a.txt"}, {"contentType", "text/plain"}, {"data", "QQ=="}}})}};
    EXPECT_EQ(sent, expected);

    // The reference goes first, its token only into the Secret Service.
    EXPECT_EQ(fileJson(storeFile())["tickets"],
              json::array({{{"id", "t-new"}, {"token", ""}}, {{"id", "older"}, {"token", ""}}}));
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("t-new")), QStringLiteral("tok-new"));
    EXPECT_EQ(store().load().email, QStringLiteral("neu@example.test"));
    EXPECT_EQ(manager->email(), QStringLiteral("neu@example.test"));
    ASSERT_EQ(manager->tickets().size(), 2);
    EXPECT_EQ(manager->tickets()[0].id, QStringLiteral("t-new"));
    EXPECT_EQ(manager->problem(), std::nullopt);

    // With diagnostics: the eleventh key. Without an address: "" is sent, the stored one stays.
    server.answer({200, json{{"token", "tok-3"}, {"ticket", ticketJson("t-3")}}.dump()});
    ASSERT_TRUE(await(
        manager->create(QStringLiteral("idea"), QStringLiteral("S"), QStringLiteral("M"), std::nullopt, true, {})));
    const json second = requestsTo("api/support/tickets").at(1).json();
    // Diagnostics add an eleventh key, and the attachments key is left out when there are none.
    EXPECT_EQ(second.size(), 11u);
    EXPECT_EQ(second["diagnostics"], manager->diagnosticsText().toStdString());
    EXPECT_EQ(second["email"], "");
    EXPECT_FALSE(second.contains("attachments"));
    EXPECT_EQ(store().load().email, QStringLiteral("neu@example.test"));
}

TEST_F(SupportManagerTest, AFailedCreationLeavesTheStoreAsItWas)
{
    storeRefs({{QStringLiteral("older"), QStringLiteral("k-old")}});
    server.answer({200, listAnswer({ticketJson("older")}).dump()});
    auto manager = makeManager();
    const QByteArray before = readFile(storeFile());
    const ino_t inode = inodeOf(storeFile());

    // Both a 400 and a 500 return nullopt and set a problem; the last problem names HTTP 500.
    for (const int status : {400, 500}) {
        server.answer({status, "{}"});
        EXPECT_EQ(await(manager->create(QStringLiteral("bug"), QStringLiteral("S"), QStringLiteral("M"),
                                        QStringLiteral("x@example.test"), false, {})),
                  std::nullopt);
        EXPECT_TRUE(manager->problem().has_value());
    }
    EXPECT_EQ(manager->problem(),
              QStringLiteral("No connection to 127.0.0.1. Please try again in a moment. (HTTP 500)"));
    // The same bytes and the same inode: a failed creation does not even rewrite the file.
    EXPECT_EQ(readFile(storeFile()), before);
    EXPECT_EQ(inodeOf(storeFile()), inode);
    EXPECT_EQ(manager->tickets().size(), 1);
    EXPECT_EQ(manager->email(), QStringLiteral("stored@example.test"));
}

TEST_F(SupportManagerTest, RepliesAddressesAndClosingReplaceTheTicketAndSort)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("secret-ka")}, {QStringLiteral("b"), QStringLiteral("secret-kb")}});
    server.answer({200, listAnswer({ticketJson("a", "open", "2025-03-05T10:00:00Z"),
                                    ticketJson("b", "open", "2025-03-04T10:00:00Z")})
                            .dump()});
    auto manager = makeManager();
    // b is second because its time is older than a's.
    const SupportTicket b = manager->tickets()[1];

    server.answer({200, json{{"ticket", ticketJson("b", "open", "2025-03-06T10:00:00Z")}}.dump()});
    EXPECT_TRUE(await(manager->reply(b, QStringLiteral("Danke"), {})));
    // The reply's answer carries a newer time, so b moves to the front after the re-sort.
    EXPECT_EQ(manager->tickets()[0].id, QStringLiteral("b"));  // newest first
    // The token sent is b's stored token.
    EXPECT_EQ(requestsTo("api/support/tickets/b/messages").at(0).json(),
              (json{{"token", "secret-kb"}, {"message", "Danke"}}));

    server.answer({200, json{{"ticket", ticketJson("a", "closed", "2025-03-07T10:00:00Z")}}.dump()});
    // tickets()[1] is now a; its later closing time brings it back to the front.
    await(manager->close(manager->tickets()[1]));
    EXPECT_EQ(manager->tickets()[0].id, QStringLiteral("a"));
    EXPECT_EQ(manager->tickets()[0].status, QStringLiteral("closed"));

    server.answer({200, json{{"ticket", ticketJson("a", "closed", "2025-03-07T10:00:00Z")}}.dump()});
    // The address is trimmed before sending, and it also becomes the manager's own address and is
    // stored.
    EXPECT_TRUE(await(manager->changeEmail(manager->tickets()[0], QStringLiteral(" neu@example.test\t"))));
    EXPECT_EQ(requestsTo("api/support/tickets/a/email").at(0).json(),
              (json{{"token", "secret-ka"}, {"email", "neu@example.test"}}));
    EXPECT_EQ(manager->email(), QStringLiteral("neu@example.test"));
    EXPECT_EQ(store().load().email, QStringLiteral("neu@example.test"));

    // The empty address stops the e-mails and leaves the own address alone.
    EXPECT_TRUE(await(manager->changeEmail(manager->tickets()[0], QStringLiteral("  "))));
    EXPECT_EQ(requestsTo("api/support/tickets/a/email").at(1).json(), (json{{"token", "secret-ka"}, {"email", ""}}));
    EXPECT_EQ(manager->email(), QStringLiteral("neu@example.test"));

    // An answer for a ticket the list does not hold changes nothing.
    server.answer({200, json{{"ticket", ticketJson("zzz")}}.dump()});
    const QList<SupportTicket> before = manager->tickets();
    // The reply reports success, but the answered ticket zzz is not in the list, so nothing is
    // replaced or added.
    EXPECT_TRUE(await(manager->reply(b, QStringLiteral("x"), {})));
    EXPECT_EQ(manager->tickets(), before);
}

TEST_F(SupportManagerTest, FailuresShowTheirTextWithoutTheToken)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("secret-ka")}});
    server.answer({200, listAnswer({ticketJson("a")}).dump()});
    auto manager = makeManager();
    const SupportTicket a = manager->tickets()[0];
    const QList<SupportTicket> kept = manager->tickets();

    const struct {
        const char* name;
        int status;
        std::function<QCoro::Task<>(SupportManager&)> call;
        const char* english;
        const char* german;
    } rows[] = {
        {"reply 404", 404, [&](SupportManager& m) -> QCoro::Task<> { co_await m.reply(a, QStringLiteral("x"), {}); },
         "Please check your entries.", "Bitte prüf deine Angaben."},
        {"close 401", 401, [&](SupportManager& m) { return m.close(a); },
         "No connection to 127.0.0.1. Please try again in a moment. (HTTP 401)",
         "Keine Verbindung zu 127.0.0.1. Versuch es gleich noch einmal. (HTTP 401)"},
        {"address 400", 400,
         [&](SupportManager& m) -> QCoro::Task<> { co_await m.changeEmail(a, QStringLiteral("nope")); },
         "That doesn't look like an email address.", "Das sieht nicht nach einer E-Mail-Adresse aus."},
        {"address 429", 429,
         [&](SupportManager& m) -> QCoro::Task<> { co_await m.changeEmail(a, QStringLiteral("x@y.z")); },
         "Too many messages right now – please try again in a few minutes.",
         "Gerade zu viele Nachrichten – bitte in ein paar Minuten noch einmal."},
        {"download 500", 500,
         [&](SupportManager& m) {
             return m.openAttachment({QStringLiteral("att"), QStringLiteral("f.pdf"), QString(), 1}, a);
         },
         "Please check your entries.", "Bitte prüf deine Angaben."},
    };
    // Each row's status is queued once and used in both languages. The problem must match the
    // language's text and must never contain the "secret" prefix of the token.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.answer({row.status, "{}"});
        for (const char* lang : {"en", "de"}) {
            language.set(lang);
            await(row.call(*manager));
            const QString expected = QString::fromUtf8(std::string(lang) == "en" ? row.english : row.german);
            EXPECT_EQ(manager->problem(), expected);
            EXPECT_FALSE(manager->problem().value_or(QString()).contains(QStringLiteral("secret")));
        }
        // A failing action leaves the ticket list exactly as it was.
        EXPECT_EQ(manager->tickets(), kept);
    }
    // No download was opened.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SupportManagerTest, ATicketWithoutStoredTokenIsLeftAloneSilently)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")}});
    server.answer({200, listAnswer({ticketJson("a"), ticketJson("foreign")}).dump()});
    auto manager = makeManager();
    const SupportTicket foreign = manager->tickets()[1];
    const size_t requests = server.requests().size();

    // foreign is listed by the server but has no stored token, so every action ends at once, sends
    // no request and sets no problem.
    EXPECT_FALSE(await(manager->reply(foreign, QStringLiteral("x"), {})));
    EXPECT_FALSE(await(manager->changeEmail(foreign, QStringLiteral("x@y.z"))));
    await(manager->close(foreign));
    await(manager->openAttachment({QStringLiteral("att"), QStringLiteral("f.pdf"), QString(), 1}, foreign));
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_EQ(manager->problem(), std::nullopt);
}

TEST_F(SupportManagerTest, AttachmentsOpenOnlyWhenTheirTypeIsAllowed)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")}});
    server.answer({200, listAnswer({ticketJson("a")}).dump()});
    auto manager = makeManager();
    const SupportTicket a = manager->tickets()[0];
    const QString folder = xdg.cacheHome() + QStringLiteral("/PellVesk/VeskKit-Support");

    // problem is not cleared by the download itself.
    server.answer({404, "{}"});
    await(manager->close(a));
    ASSERT_TRUE(manager->problem().has_value());

    server.answer({200, "%PDF", "application/pdf"});
    // Only the last path part is kept, and the upper-case PDF extension is allowed, so the file
    // itself is opened.
    await(manager->openAttachment({QStringLiteral("att-1"), QStringLiteral("docs/Report.PDF"), QString(), 4}, a));
    server.answer({200, "#!/bin/sh\necho hi\n", "text/plain"});
    // sh is not an allowed extension, so its folder is opened instead of the file, and the file is
    // written with mode 0600.
    await(manager->openAttachment({QStringLiteral("att-2"), QStringLiteral("run.sh"), QString(), 18}, a));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(folder + QStringLiteral("/att-1/Report.PDF")),
                                   QUrl::fromLocalFile(folder + QStringLiteral("/att-2"))}));
    // Downloads carry the token in the X-Support-Token header.
    EXPECT_EQ(requestsTo("api/support/tickets/a/attachments/att-1").at(0).header("X-Support-Token"), "ka");
    EXPECT_EQ(modeOf(folder + QStringLiteral("/att-2/run.sh")), 0600u);
    // The problem set by the failed close is still there after both downloads.
    EXPECT_TRUE(manager->problem().has_value());
}

TEST_F(SupportManagerTest, AnAnswerForAManagerThatIsGoneIsDropped)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")}});
    server.answer({200, listAnswer({ticketJson("a")}).dump()});
    auto manager = makeManager();
    const SupportTicket a = manager->tickets()[0];

    server.answer({200, json{{"ticket", ticketJson("a", "closed")}}.dump(), "application/json", {}, 200ms});
    QCoro::Task<bool> replying = manager->reply(a, QStringLiteral("x"), {});
    QCoro::Task<> refreshing = manager->refresh();
    // The manager is destroyed while the reply's answer is still 200 ms away; both tasks must
    // still finish when awaited without it.
    manager.reset();
    EXPECT_TRUE(await(std::move(replying)));
    await(std::move(refreshing));
}

TEST(SupportManagerImages, PastedImagesBecomePngUploadsUpToTenMegabytes)
{
    ScopedKitLanguage language("en");
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::optional<SupportUpload> upload = SupportManager::imageUpload(image, 3);
    ASSERT_TRUE(upload.has_value());
    // The name is localised and numbered with the given number.
    EXPECT_EQ(upload->name, QStringLiteral("Screenshot 3.png"));
    EXPECT_EQ(upload->contentType, QStringLiteral("image/png"));
    EXPECT_EQ(QImage::fromData(upload->data, "PNG").size(), QSize(40, 30));
    language.set("de");
    EXPECT_EQ(SupportManager::imageUpload(image, 1)->name, QStringLiteral("Bildschirmfoto 1.png"));

    // A null image gives no upload.
    EXPECT_EQ(SupportManager::imageUpload(QImage(), 1), std::nullopt);

    // Noise does not compress: 1800 × 1500 RGBA is about 10.8 MB as PNG.
    QImage noise(1800, 1500, QImage::Format_ARGB32);
    // A fixed seed makes the noise the same on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate();
    }
    // About 10.8 MB is over the ten-megabyte limit, so there is no upload.
    EXPECT_EQ(SupportManager::imageUpload(noise, 2), std::nullopt);
}

TEST(SupportManagerAttachments, ProblemTextsAndAllowedTypes)
{
    ScopedKitLanguage language("de");
    using Problem = SupportManager::AttachmentProblem;
    const struct {
        Problem problem;
        const char* german;
        const char* english;
    } rows[] = {
        {Problem::type(QStringLiteral("a.exe")),
         "\u201ea.exe\u201c: dieser Dateityp geht nicht (Bilder, PDF, Text, Protokolle, Videos, ZIP).",
         "\u201ca.exe\u201d: this file type isn't supported (images, PDF, text, logs, videos, ZIP)."},
        {Problem::tooLarge(QStringLiteral("big.mov")), "\u201ebig.mov\u201c ist größer als 10 MB.",
         "\u201cbig.mov\u201d is larger than 10 MB."},
        {Problem::unreadable(QStringLiteral("x.log")), "\u201ex.log\u201c lässt sich nicht lesen.",
         "\u201cx.log\u201d can't be read."},
        {Problem::tooMany(), "Höchstens 5 Dateien je Nachricht, zusammen 20 MB.",
         "At most 5 files per message, 20 MB in total."},
    };
    for (const auto& row : rows) {
        language.set("de");
        EXPECT_EQ(row.problem.text(), QString::fromUtf8(row.german));
        language.set("en");
        EXPECT_EQ(row.problem.text(), QString::fromUtf8(row.english));
    }
    // Eighteen allowed extensions, all lower case.
    const QStringList allowed{"png", "jpg", "jpeg", "gif",   "heic", "webp", "tif", "tiff", "pdf",
                              "txt", "log", "ips",  "crash", "json", "csv",  "mov", "mp4",  "zip"};
    EXPECT_EQ(SupportManager::allowedAttachmentExtensions(), QSet<QString>(allowed.begin(), allowed.end()));
    // Both calls return the same address: the set is one object returned by reference.
    EXPECT_EQ(&SupportManager::allowedAttachmentExtensions(), &SupportManager::allowedAttachmentExtensions());
}

// The Secret Service can wait for D-Bus or for the user at an unlock prompt:
// the refresh, the creation and every action ask it on the worker pool, the
// refresh once for all its tokens.
TEST_F(SupportManagerTest, TheSecretServiceIsNeverAskedOnTheGuiThread)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")}, {QStringLiteral("b"), QStringLiteral("kb")}});
    // Clears the fake and its lookup count, so the first refresh must fetch both tokens, making
    // two lookups.
    secrets.forget();
    secrets.lookups = 0;
    server.answer({200, listAnswer({ticketJson("a", "open", "2025-03-05T10:00:00Z"), ticketJson("b")}).dump()});
    auto manager = makeManager();
    ASSERT_EQ(manager->tickets().size(), 2);
    EXPECT_EQ(secrets.lookups, 2);
    EXPECT_EQ(requestsTo("api/support/tickets/list").at(0).json(),
              (json{{"tickets", json::array({{{"id", "a"}, {"token", "ka"}}, {{"id", "b"}, {"token", "kb"}}})}}));
    await(manager->refresh());
    const SupportTicket a = manager->tickets()[0];

    server.answer({200, json{{"token", "tok-new"}, {"ticket", ticketJson("t-new")}}.dump()});
    ASSERT_TRUE(await(manager->create(QStringLiteral("idea"), QStringLiteral("S"), QStringLiteral("M"),
                                      QStringLiteral("neu@example.test"), false, {})));
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("t-new")), QStringLiteral("tok-new"));
    EXPECT_EQ(fileJson(storeFile())["tickets"][0], (json{{"id", "t-new"}, {"token", ""}}));

    server.answer({200, json{{"ticket", ticketJson("a", "open", "2025-03-06T10:00:00Z")}}.dump()});
    EXPECT_TRUE(await(manager->reply(a, QStringLiteral("Danke"), {})));
    EXPECT_EQ(requestsTo("api/support/tickets/a/messages").at(0).json(), (json{{"token", "ka"}, {"message", "Danke"}}));
    EXPECT_TRUE(await(manager->changeEmail(a, QStringLiteral("x@example.test"))));
    await(manager->close(a));
    server.answer({200, "%PDF", "application/pdf"});
    await(manager->openAttachment({QStringLiteral("att-1"), QStringLiteral("r.pdf"), QString(), 4}, a));
    EXPECT_EQ(requestsTo("api/support/tickets/a/attachments/att-1").at(0).header("X-Support-Token"), "ka");
    EXPECT_EQ(manager->problem(), std::nullopt);

    // Two refreshes of two tokens, one creation, four actions.
    const QList<QThread*> threads = secrets.callThreads();
    // 2 × 2 + 1 + 4 = 9 calls, each on a thread other than the test's.
    EXPECT_EQ(threads.size(), 9);
    for (QThread* thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
}

// A token that the file still holds (no Secret Service took it before) is
// moved there by the next write, off the GUI thread; the write itself is
// there at once.
TEST_F(SupportManagerTest, ATokenLeftInTheFileMovesToTheSecretServiceOffTheGuiThread)
{
    // While a is refused, the fake will not take a's token, so the save keeps it in the file;
    // clearing refused lets the next write move it.
    secrets.refused = {QStringLiteral("a")};
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")}});
    ASSERT_EQ(fileJson(storeFile())["tickets"][0]["token"], "ka");
    secrets.refused.clear();
    server.answer({200, listAnswer({ticketJson("a")}).dump()});
    auto manager = makeManager();
    secrets.forget();

    manager->setEmail(QStringLiteral("neu@example.test"));
    EXPECT_EQ(fileJson(storeFile())["email"], "neu@example.test");
    // The token moves off the GUI thread after the write, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return fileJson(storeFile())["tickets"][0]["token"] == ""; }));
    const QList<QThread*> threads = secrets.callThreads();
    ASSERT_FALSE(threads.isEmpty());
    for (QThread* thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("a")), QStringLiteral("ka"));
    EXPECT_EQ(fileJson(storeFile())["email"], "neu@example.test");
    // load still returns a's token, now from the Secret Service.
    EXPECT_EQ(store().load().tickets, (QList<Ref>{{QStringLiteral("a"), QStringLiteral("ka")}}));
}

// One request created, one write of the store: the reference, its token
// and the address go in together.
TEST_F(SupportManagerTest, CreatingARequestWritesTheStoreOnce)
{
    storeRefs({{QStringLiteral("older"), QStringLiteral("k-old")}});
    server.answer({200, listAnswer({ticketJson("older")}).dump()});
    auto manager = makeManager();
    // Started after the manager is built, so the writes of the first refresh are not counted.
    ReplacementCounter writes(QFileInfo(storeFile()).absolutePath(), QFileInfo(storeFile()).fileName());
    ASSERT_TRUE(writes.watching());
    QSignalSpy addressed(manager.get(), &SupportManager::emailChanged);

    server.answer({200, json{{"token", "tok-new"}, {"ticket", ticketJson("t-new")}}.dump()});
    ASSERT_TRUE(await(manager->create(QStringLiteral("idea"), QStringLiteral("S"), QStringLiteral("M"),
                                      QStringLiteral("neu@example.test"), false, {})));
    settle();
    // settle lets any deferred write land before counting.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(addressed.count(), 1);
    EXPECT_EQ(manager->email(), QStringLiteral("neu@example.test"));
    const SupportStore::Data data = store().load();
    EXPECT_EQ(data.email, QStringLiteral("neu@example.test"));
    EXPECT_EQ(data.tickets, (QList<Ref>{{QStringLiteral("t-new"), QStringLiteral("tok-new")},
                                        {QStringLiteral("older"), QStringLiteral("k-old")}}));

    // Without an address the same: one write.
    server.answer({200, json{{"token", "tok-2"}, {"ticket", ticketJson("t-2")}}.dump()});
    ASSERT_TRUE(await(
        manager->create(QStringLiteral("idea"), QStringLiteral("S"), QStringLiteral("M"), std::nullopt, false, {})));
    settle();
    // count() reports only the events since its last call, so this 1 is the second creation's own
    // write.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(store().load().email, QStringLiteral("neu@example.test"));
}

// While the Secret Service takes its time, the support window goes on
// painting: the refresh waits for it without holding up the GUI thread.
TEST_F(SupportManagerTest, TheWindowPaintsWhileTheSecretServiceIsSlow)
{
    storeRefs({{QStringLiteral("a"), QStringLiteral("ka")},
               {QStringLiteral("b"), QStringLiteral("kb")},
               {QStringLiteral("c"), QStringLiteral("kc")}});
    server.answer({200, listAnswer({ticketJson("a"), ticketJson("b"), ticketJson("c")}).dump()});
    auto manager = makeManager();
    SupportView view(manager.get());
    view.resize(820, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Each lookup takes 300 ms. The check below expects the three lookups to add up to at least
    // 900 ms.
    secrets.delay = 300ms;
    secrets.forget();
    PaintCounter painted(&view);
    QTimer repaint;
    // Asks for a repaint every 20 ms; the paints can only happen while the GUI thread is free.
    QObject::connect(&repaint, &QTimer::timeout, &view, [&view] { view.update(); });
    repaint.start(20);
    QElapsedTimer clock;
    clock.start();
    QCoro::Task<> refreshing = manager->refresh();
    // refresh must hand back its task at once, before any lookup has finished.
    EXPECT_LT(clock.elapsed(), 250);
    EXPECT_TRUE(manager->isLoading());
    bool done = false;
    // The coroutine takes over the refresh task and sets done when it ends, so waitUntil can keep
    // the event loop running meanwhile.
    QCoro::Task<> watching = [](QCoro::Task<> task, bool* done) -> QCoro::Task<> {
        co_await task;
        *done = true;
    }(std::move(refreshing), &done);
    ASSERT_TRUE(waitUntil([&] { return done; }, 10000));
    repaint.stop();
    EXPECT_GE(clock.elapsed(), 900);
    // At least ten paints over roughly a second of waiting.
    EXPECT_GE(painted.paints, 10);
    EXPECT_EQ(secrets.callThreads().size(), 3);
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(manager->tickets().size(), 3);
    EXPECT_EQ(view.ticketList()->count(), 3);
}
