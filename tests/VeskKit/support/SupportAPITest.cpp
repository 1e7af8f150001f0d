/*
 * Tests the support client against a local test server. The fixture builds a client for a chosen
 * base path with short timeouts and an isolated XDG home, so downloads land in a temporary cache.
 * Tables check what each operation puts on the wire, how statuses and bodies become results or
 * failures, which server URLs may receive tokens, and which ticket ids, attachment ids and file
 * names are refused before any request. Further tests follow downloads onto disk with their
 * permissions, a post from another thread, and how texts that are not tokens are dropped both on
 * the way in and on the way out.
 */
#include "SupportTestKit.h"
#include "SupportTestServer.h"
#include "EventLoopWait.h"
#include "TestEnv.h"

#include "support/SupportDecodingError.h"
#include "support/SupportFileError.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using nlohmann::json;
using Case = SupportAPI::Failure::Case;

namespace {

// The stalled answers in the tables wait 3000 ms, well past this timeout, so they end as offline
// failures.
constexpr std::chrono::milliseconds kShortTimeout{400};

// The single-ticket answer shape that reply, setEmail and close decode in the rows below.
json oneTicketAnswer(const std::string& id = "t-1")
{
    return {{"ticket", ticketJson(id)}};
}

class SupportAPIExchange : public ::testing::Test {
protected:
    // Both timeouts get the same short value. The base path is resolved against the server's
    // address, so tests can vary its form.
    SupportAPI api(const QString& basePath = QStringLiteral("/base/")) const
    {
        return SupportAPI(server.url(basePath), SupportAPI::Timeouts{kShortTimeout, kShortTimeout});
    }
    // Downloads go to the kit's folder below the cache home of the isolated XDG home.
    QString downloads() const { return xdg.cacheHome() + QStringLiteral("/PellVesk/VeskKit-Support"); }

    ScopedXdgHome xdg;
    SupportTestServer server;
};

}  // namespace

// Each operation sends exactly its request: method, raw target below the
// base, its one header and the body, whatever form the base URL has.
TEST_F(SupportAPIExchange, EveryOperationSendsItsRequest)
{
    // The data holds a NUL byte and is given an explicit length of 11, so the expected data field
    // also checks that the bytes after the NUL are sent.
    const SupportUpload upload(QStringLiteral("log.txt"), QStringLiteral("text/plain"), QByteArray("hello\0world", 11));
    const json uploadJson = {{"name", "log.txt"}, {"contentType", "text/plain"}, {"data", "aGVsbG8Ad29ybGQ="}};
    // The non-ASCII subject must arrive unchanged in the JSON body.
    const QMap<QString, QString> fields{{QStringLiteral("subject"), QStringLiteral("Grüße")},
                                        {QStringLiteral("kind"), QStringLiteral("bug")}};

    // One row per operation. Only the download carries the token as a header, and it has no body.
    // The other operations that need a token put it in the JSON body, so their token column stays
    // empty.
    const struct {
        const char* name;
        std::function<void(const SupportAPI&)> call;
        std::string method;
        std::string below;  // the target below the base
        json body;          // null: none
        std::string token;  // the X-Support-Token header
        json answer;
    } rows[] = {
        {"create without files",
         [&](const SupportAPI& a) { await(a.createTicket(fields, {})); },
         "POST",
         "api/support/tickets",
         {{"subject", "Grüße"}, {"kind", "bug"}},
         "",
         {{"token", "tok"}, {"ticket", ticketJson("t-1")}}},
        {"create with a file",
         [&](const SupportAPI& a) { await(a.createTicket(fields, {upload})); },
         "POST",
         "api/support/tickets",
         {{"subject", "Grüße"}, {"kind", "bug"}, {"attachments", json::array({uploadJson})}},
         "",
         {{"token", "tok"}, {"ticket", ticketJson("t-1")}}},
        {"list",
         [&](const SupportAPI& a) {
             // The list sends each id with its token in the body, in the order given.
             await(a.listTickets(
                 {{QStringLiteral("t-1"), QStringLiteral("k1")}, {QStringLiteral("t-2"), QStringLiteral("k2")}}));
         },
         "POST",
         "api/support/tickets/list",
         {{"tickets", json::array({{{"id", "t-1"}, {"token", "k1"}}, {{"id", "t-2"}, {"token", "k2"}}})}},
         "",
         {{"tickets", json::array()}}},
        {"list of none",
         [&](const SupportAPI& a) { await(a.listTickets({})); },
         "POST",
         "api/support/tickets/list",
         {{"tickets", json::array()}},
         "",
         {{"tickets", json::array()}}},
        {"reply, empty message and a file",
         [&](const SupportAPI& a) { await(a.reply(QStringLiteral("t-1"), QStringLiteral("k1"), QString(), {upload})); },
         "POST",
         "api/support/tickets/t-1/messages",
         {{"token", "k1"}, {"message", ""}, {"attachments", json::array({uploadJson})}},
         "",
         oneTicketAnswer()},
        {"reply without files",
         [&](const SupportAPI& a) {
             await(a.reply(QStringLiteral("t-1"), QStringLiteral("k1"), QStringLiteral("Danke"), {}));
         },
         "POST",
         "api/support/tickets/t-1/messages",
         {{"token", "k1"}, {"message", "Danke"}},
         "",
         oneTicketAnswer()},
        {"address",
         [&](const SupportAPI& a) {
             // A new address goes out with the ticket's token in the body of an email sub-path.
             await(a.setEmail(QStringLiteral("t-1"), QStringLiteral("k1"), QStringLiteral("b@example.test")));
         },
         "POST",
         "api/support/tickets/t-1/email",
         {{"token", "k1"}, {"email", "b@example.test"}},
         "",
         oneTicketAnswer()},
        {"close",
         [&](const SupportAPI& a) { await(a.close(QStringLiteral("t-1"), QStringLiteral("k1"))); },
         "POST",
         "api/support/tickets/t-1/close",
         {{"token", "k1"}},
         "",
         oneTicketAnswer()},
        {"one id segment",
         [&](const SupportAPI& a) { await(a.close(QStringLiteral("a/b?c#d%e"), QStringLiteral("k1"))); },
         "POST",
         "api/support/tickets/a%2Fb%3Fc%23d%25e/close",
         {{"token", "k1"}},
         "",
         oneTicketAnswer()},
        {"download",
         [&](const SupportAPI& a) {
             // Ticket and attachment ids are each percent-encoded as one path segment, so a slash,
             // question mark, hash or percent sign in them cannot change the path, query or
             // fragment. The download is a GET with no body and no Content-Type.
             await(a.downloadAttachment(
                 QStringLiteral("a/b?c#d%e"),
                 {QStringLiteral("x?y#z%"), QStringLiteral("r.pdf"), QStringLiteral("application/pdf"), 3},
                 QStringLiteral("k1")));
         },
         "GET", "api/support/tickets/a%2Fb%3Fc%23d%25e/attachments/x%3Fy%23z%25", nullptr, "k1", "pdf"},
        {"error report",
         [&](const SupportAPI& a) {
             // post() sends any JSON to a path below the base, without a token.
             await(a.post(QStringLiteral("api/errors"), json{{"app", "PELL"}, {"kind", "error"}}));
         },
         "POST",
         "api/errors",
         {{"app", "PELL"}, {"kind", "error"}},
         "",
         json::object()},
    };
    // A base with a trailing slash, one without it and the empty base must all give the same shape
    // of target: one slash between the base and the path below it, and just a leading slash when
    // the base is empty.
    for (const QString& base : {QStringLiteral("/base"), QStringLiteral("/base/"), QString()}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at \"" + base.toStdString() + "\"");
            // A string answer, which only the download row has, goes out as raw bytes. The other
            // answers go out as their JSON text.
            server.answer({200, row.answer.is_string() ? row.answer.get<std::string>() : row.answer.dump()});
            const size_t before = server.requests().size();
            // The call awaits its result, so the request is recorded when it returns. The count
            // check then proves that exactly one request went out.
            row.call(api(base));
            const std::vector<SupportTestServer::Request> requests = server.requests();
            ASSERT_EQ(requests.size(), before + 1);
            const SupportTestServer::Request& sent = requests.back();
            EXPECT_EQ(sent.method, row.method);
            EXPECT_EQ(sent.target, (base.isEmpty() ? std::string() : "/base") + "/" + row.below);
            EXPECT_EQ(sent.header("X-Support-Token"), row.token);
            // A null body means the request must have no body and no Content-Type header.
            if (row.body.is_null()) {
                EXPECT_TRUE(sent.body.empty());
                EXPECT_EQ(sent.header("Content-Type"), "");
            } else {
                EXPECT_EQ(sent.header("Content-Type"), "application/json");
                EXPECT_EQ(sent.json(), row.body);
            }
        }
    }
}

TEST_F(SupportAPIExchange, AnswersComeBackDecoded)
{
    // A create answer carries a token next to the ticket, and the client returns both.
    server.answer({200, json{{"token", "tok"}, {"ticket", ticketJson("t-9")}}.dump()});
    const SupportAPI::Created created = await(api().createTicket({}, {}));
    EXPECT_EQ(created.token, QStringLiteral("tok"));
    EXPECT_EQ(created.ticket.id, QStringLiteral("t-9"));

    server.answer({200, json{{"tickets", json::array({ticketJson("b"), ticketJson("a")})}}.dump()});
    const QList<SupportTicket> tickets = await(api().listTickets({{QStringLiteral("a"), QStringLiteral("k")}}));
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets[0].id, QStringLiteral("b"));  // the service's order
    EXPECT_EQ(tickets[1].id, QStringLiteral("a"));

    // A number given as a string makes the whole list fail to decode; the one bad ticket is not
    // simply dropped.
    json broken = ticketJson("c");
    broken["number"] = "7";
    server.answer({200, json{{"tickets", json::array({ticketJson("b"), broken})}}.dump()});
    EXPECT_THROW(await(api().listTickets({})), SupportDecodingError);

    // An unknown extra field in the answer is ignored.
    server.answer({200, json{{"ticket", ticketJson("t-3")}, {"extra", 1}}.dump()});
    EXPECT_EQ(await(api().close(QStringLiteral("t-3"), QStringLiteral("k"))).id, QStringLiteral("t-3"));
}

TEST_F(SupportAPIExchange, StatusesBecomeFailures)
{
    // This second server is never asked. The redirect row points to it, and the end of the test
    // checks that the client did not follow.
    SupportTestServer elsewhere;
    const struct {
        const char* name;
        SupportTestServer::Answer answer;
        std::optional<SupportAPI::Failure> expected;
    } rows[] = {
        {"200", {200, oneTicketAnswer().dump()}, std::nullopt},
        {"201", {201, oneTicketAnswer().dump()}, std::nullopt},
        {"400", {400, "{}"}, failureCase(Case::rejected)},
        {"401", {401, "{}"}, failureCase(Case::server, 401)},
        {"403", {403, "{}"}, failureCase(Case::server, 403)},
        {"404", {404, "{}"}, failureCase(Case::unknownTicket)},
        {"429", {429, "{}"}, failureCase(Case::tooMany)},
        {"500", {500, "{}"}, failureCase(Case::server, 500)},
        {"503", {503, "{}"}, failureCase(Case::server, 503)},
        {"302 elsewhere",
         {302,
          "",
          "text/plain",
          {{"Location",
            elsewhere.url(QStringLiteral("/base/api/support/tickets/t-1/email")).toString().toStdString()}}},
         failureCase(Case::server, 302)},
        {"stall",
         {200, oneTicketAnswer().dump(), "application/json", {}, std::chrono::milliseconds(3000)},
         failureCase(Case::offline)},
    };
    // The rows set the mapping. 200 and 201 succeed. 400 is rejected, 404 is an unknown ticket and
    // 429 is too many. 401, 403, 500, 503 and a redirect are server failures carrying their code.
    // An answer slower than the timeout counts as offline.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.answer(row.answer);
        const std::optional<SupportAPI::Failure> failure =
            failureOf(api().setEmail(QStringLiteral("t-1"), QStringLiteral("secret-token"), QStringLiteral("a@b.c")));
        EXPECT_EQ(failure, row.expected);
        // The token sent with the request must not appear in the exception's what() text or in the
        // user message, whatever the failure.
        if (failure) {
            EXPECT_EQ(std::string(failure->what()).find("secret-token"), std::string::npos);
            EXPECT_FALSE(failure->message().contains(QStringLiteral("secret-token")));
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());

    // A loopback port where nothing listens gives the same offline failure as a stall.
    const SupportAPI closed(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedLoopbackPort())),
                            SupportAPI::Timeouts{kShortTimeout, kShortTimeout});
    EXPECT_EQ(failureOf(closed.post(QStringLiteral("api/errors"), json::object())), failureCase(Case::offline));
}

TEST_F(SupportAPIExchange, AnEmptySuccessIsBytesForPostAndADecodingFailureForTheRest)
{
    // A 204 with no body: post hands back empty bytes, while close, which needs a ticket, fails to
    // decode.
    server.answer({204, ""});
    EXPECT_TRUE(await(api().post(QStringLiteral("api/errors"), json{{"a", "b"}})).isEmpty());
    EXPECT_THROW(await(api().close(QStringLiteral("t-1"), QStringLiteral("k"))), SupportDecodingError);
    // A body that is not JSON also fails to decode for a list.
    server.answer({200, "not json"});
    EXPECT_THROW(await(api().listTickets({})), SupportDecodingError);
}

TEST_F(SupportAPIExchange, ServersThatMayNotCarryTokensGetNothing)
{
    const struct {
        const char* url;
        bool allowed;
    } rows[] = {
        {"https://api.example.test", true},
        {"https://api.example.test:8443/base/", true},
        {"http://127.0.0.1:8080/", true},
        {"http://127.3.4.5/", true},
        {"http://[::1]:8080/", true},
        {"http://localhost:8080/", false},
        {"http://api.example.test/", false},
        {"http://10.0.0.1/", false},
        {"http://[::ffff:10.0.0.1]/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///tmp/x", false},
        {"https://", false},
        {"", false},
    };
    // Tokens may go to https, or to plain http on a loopback address, any 127.x.x.x or ::1. A host
    // name is refused, even localhost, and so are a private address (also as an IPv4-mapped IPv6
    // address), another scheme, an https URL without a host and the empty URL.
    for (const auto& row : rows)
        EXPECT_EQ(SupportAPI::isAllowedServer(QUrl(QString::fromUtf8(row.url))), row.allowed) << row.url;

    // The rule holds before anything is sent: no request reaches the test server.
    SupportTestServer plain;
    // The test server listens on loopback, but reached through the name localhost the client
    // refuses before connecting and reports offline.
    const SupportAPI byName(QUrl(QStringLiteral("http://localhost:%1/").arg(plain.port())),
                            SupportAPI::Timeouts{kShortTimeout, kShortTimeout});
    EXPECT_EQ(failureOf(byName.post(QStringLiteral("api/errors"), json::object())), failureCase(Case::offline));
    EXPECT_EQ(
        failureOf(byName.downloadAttachment(
            QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("f.txt"), QString(), 1}, QStringLiteral("k"))),
        failureCase(Case::offline));
    // Neither the post nor the download reached the server.
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(SupportAPIExchange, FailureTextsInBothLanguages)
{
    ScopedKitLanguage language("de");
    const QString host = QStringLiteral("api.example.test");
    const struct {
        Case kind;
        int code;
        const char* german;
        const char* english;
    } rows[] = {
        {Case::offline, 0, "Keine Verbindung zu api.example.test. Versuch es gleich noch einmal.",
         "No connection to api.example.test. Please try again in a moment."},
        {Case::server, 401, "Keine Verbindung zu api.example.test. Versuch es gleich noch einmal. (HTTP 401)",
         "No connection to api.example.test. Please try again in a moment. (HTTP 401)"},
        {Case::tooMany, 0, "Gerade zu viele Nachrichten – bitte in ein paar Minuten noch einmal.",
         "Too many messages right now – please try again in a few minutes."},
        {Case::rejected, 0, "Bitte prüf deine Angaben.", "Please check your entries."},
        {Case::unknownTicket, 0, "Bitte prüf deine Angaben.", "Please check your entries."},
    };
    // One failure object is asked for its message after each language switch. Its text is
    // therefore built when asked, not fixed when the failure is made.
    for (const auto& row : rows) {
        const SupportAPI::Failure failure(row.kind, host, row.code);
        language.set("de");
        EXPECT_EQ(failure.message(), QString::fromUtf8(row.german));
        language.set("en");
        EXPECT_EQ(failure.message(), QString::fromUtf8(row.english));
    }
    // Failures compare by case and code. The same case and code are equal; another code or another
    // case is not, even when two cases show the same text.
    EXPECT_EQ(failureCase(Case::server, 500), failureCase(Case::server, 500));
    EXPECT_NE(failureCase(Case::server, 500), failureCase(Case::server, 501));
    EXPECT_NE(failureCase(Case::rejected), failureCase(Case::unknownTicket));
}

TEST_F(SupportAPIExchange, DownloadWritesIntoAPrivateFolderAndReplaces)
{
    server.answer({200, "first", "application/pdf"});
    // The attachment name holds slashes, but only its last part names the file, which is placed in
    // a folder named after the attachment id.
    const SupportAttachment attachment{QStringLiteral("att-1"), QStringLiteral("a/b/report.pdf"),
                                       QStringLiteral("application/pdf"), 5};
    const QUrl first = await(api().downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k")));
    const QString file = downloads() + QStringLiteral("/att-1/report.pdf");
    EXPECT_EQ(first, QUrl::fromLocalFile(file));
    EXPECT_EQ(readFile(file), QByteArray("first"));

    server.answer({200, "second", "application/pdf"});
    SupportAttachment changed = attachment;
    changed.size = 6;
    // A second download of the same id replaces the file's content and leaves no other entry in
    // the folder, hidden ones included.
    await(api().downloadAttachment(QStringLiteral("t-1"), changed, QStringLiteral("k")));
    EXPECT_EQ(readFile(file), QByteArray("second"));
    EXPECT_EQ(
        QDir(downloads() + QStringLiteral("/att-1")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("report.pdf")});

    // Each folder on the way is open to the user alone (0700), and the file is readable and
    // writable by the user alone (0600).
    EXPECT_EQ(modeOf(xdg.cacheHome() + QStringLiteral("/PellVesk")), 0700u);
    EXPECT_EQ(modeOf(downloads()), 0700u);
    EXPECT_EQ(modeOf(downloads() + QStringLiteral("/att-1")), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(SupportAPIExchange, DownloadNeedsExactly200)
{
    SupportTestServer elsewhere;
    const SupportAttachment attachment{QStringLiteral("att-2"), QStringLiteral("x.txt"), QStringLiteral("text/plain"),
                                       1};
    const struct {
        const char* name;
        SupportTestServer::Answer answer;
        SupportAPI::Failure expected;
    } rows[] = {
        {"201", {201, "x"}, failureCase(Case::unknownTicket)},
        {"204", {204, ""}, failureCase(Case::unknownTicket)},
        {"404", {404, "x"}, failureCase(Case::unknownTicket)},
        {"500", {500, "x"}, failureCase(Case::unknownTicket)},
        {"302",
         {302, "", "text/plain", {{"Location", elsewhere.url(QStringLiteral("/x")).toString().toStdString()}}},
         failureCase(Case::unknownTicket)},
        {"stall", {200, "x", "text/plain", {}, std::chrono::milliseconds(3000)}, failureCase(Case::offline)},
    };
    // For a download, anything but 200 counts as an unknown ticket, even another 2xx code, a
    // redirect or a server error. Only a stall counts as offline.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.answer(row.answer);
        EXPECT_EQ(failureOf(api().downloadAttachment(QStringLiteral("t-1"), attachment, QStringLiteral("k"))),
                  row.expected);
    }
    // The redirect was not followed, and no folder was left behind for the failed downloads.
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(downloads() + QStringLiteral("/att-2")));
}

TEST_F(SupportAPIExchange, NamesThatWouldLeaveTheirFolderAreRefusedBeforeSending)
{
    server.answer({200, "x"});
    // A file name holding the BEL control character.
    const QString bell = QStringLiteral("x") + QChar(7) + QStringLiteral(".pdf");
    const struct {
        QString ticket;
        QString id;
        QString fileName;
    } rows[] = {
        {QStringLiteral(".."), QStringLiteral("a"), QStringLiteral("f.pdf")},
        {QStringLiteral("."), QStringLiteral("a"), QStringLiteral("f.pdf")},
        {QString(), QStringLiteral("a"), QStringLiteral("f.pdf")},
        {QStringLiteral("t\n1"), QStringLiteral("a"), QStringLiteral("f.pdf")},
        {QStringLiteral("t"), QStringLiteral(".."), QStringLiteral("f.pdf")},
        {QStringLiteral("t"), QStringLiteral("."), QStringLiteral("f.pdf")},
        {QStringLiteral("t"), QString(), QStringLiteral("f.pdf")},
        {QStringLiteral("t"), QStringLiteral("a/b"), QStringLiteral("f.pdf")},
        {QStringLiteral("t"), QStringLiteral("a\x7f"), QStringLiteral("f.pdf")},
        {QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("dir/..")},
        {QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("dir/")},
        {QStringLiteral("t"), QStringLiteral("a"), QString()},
        {QStringLiteral("t"), QStringLiteral("a"), bell},
    };
    // Each id must be one plain path segment: not empty, not . or .., no slash, and no control
    // character such as a line break or DEL. The file name must end in a plain name, so dir/..,
    // dir/, the empty name and a name with a control character are refused.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ticket.toStdString() + " / " + row.id.toStdString() + " / " + row.fileName.toStdString());
        const SupportAttachment attachment{row.id, row.fileName, QStringLiteral("application/pdf"), 1};
        EXPECT_EQ(failureOf(api().downloadAttachment(row.ticket, attachment, QStringLiteral("k"))),
                  failureCase(Case::unknownTicket));
    }
    // The same ticket-id rule guards close, setEmail and reply, here also with a tab in the id.
    for (const QString& ticket : {QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a\tb")}) {
        EXPECT_EQ(failureOf(api().close(ticket, QStringLiteral("k"))), failureCase(Case::unknownTicket));
        EXPECT_EQ(failureOf(api().setEmail(ticket, QStringLiteral("k"), QString())), failureCase(Case::unknownTicket));
        EXPECT_EQ(failureOf(api().reply(ticket, QStringLiteral("k"), QString(), {})), failureCase(Case::unknownTicket));
    }
    // Each of these calls failed before sending, and not even the cache folder was created.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(xdg.cacheHome() + QStringLiteral("/PellVesk")));
}

TEST_F(SupportAPIExchange, ADownloadFolderReplacedByALinkIsNotFollowed)
{
    server.answer({200, "x"});
    QTemporaryDir elsewhere;
    // The parent folder exists, but the kit's download folder is a symbolic link to another
    // directory. The download must throw a file error instead of writing through the link.
    ASSERT_TRUE(QDir().mkpath(xdg.cacheHome() + QStringLiteral("/PellVesk")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), downloads()));
    const SupportAttachment attachment{QStringLiteral("att"), QStringLiteral("f.txt"), QStringLiteral("text/plain"), 1};
    EXPECT_THROW(await(api().downloadAttachment(QStringLiteral("t"), attachment, QStringLiteral("k"))),
                 SupportFileError);
    // Nothing was written into the link's target.
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

namespace {

// The worker thread fills this in and the test reads it. done is atomic because waitUntil polls it
// from the test's own thread.
struct ThreadPost {
    QByteArray answer;
    QThread* resumedOn = nullptr;
    std::atomic<bool> done = false;
};

// Takes the client by value, so the coroutine holds its own copy after the queued lambda has
// returned.
QCoro::Task<> postFromHere(SupportAPI client, ThreadPost* result)
{
    const QString path = QStringLiteral("api/errors");
    json body = {{"kind", "crash"}};
    QCoro::Task<QByteArray> posting = client.post(path, std::move(body));
    QByteArray answer = co_await posting;
    result->answer = answer;
    // Recorded after the await, so the test can check which thread the coroutine resumed on.
    result->resumedOn = QThread::currentThread();
    result->done = true;
}

}  // namespace

// The error reports post from a thread of their own, through that thread's
// network manager; the caller resumes there.
TEST_F(SupportAPIExchange, PostsFromAnotherThreadThroughItsOwnManager)
{
    server.answer({200, "ok"});
    QThread thread;
    // The context object lives on the worker thread and is deleted there when the thread finishes,
    // so the queued call starts the coroutine on that thread.
    auto* context = new QObject;
    context->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, context, &QObject::deleteLater);
    thread.start();
    ThreadPost result;
    const SupportAPI client = api();
    QMetaObject::invokeMethod(
        context, [&] { postFromHere(client, &result); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return result.done.load(); }));
    EXPECT_EQ(result.answer, QByteArray("ok"));
    EXPECT_EQ(result.resumedOn, &thread);
    // The thread is stopped before the server's requests are checked.
    thread.quit();
    thread.wait();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].json(), (json{{"kind", "crash"}}));
}

// A token from the service is taken only when it can be one; the ticket
// comes back either way.
TEST_F(SupportAPIExchange, ACreatedTicketKeepsOnlyATokenThatIsOne)
{
    for (const TokenCase& row : tokenCases()) {
        SCOPED_TRACE(row.name);
        server.answer({200, json{{"token", row.token.toStdString()}, {"ticket", ticketJson("t-9")}}.dump()});
        const SupportAPI::Created created = await(api().createTicket({}, {}));
        // An accepted token comes back unchanged, a refused one as the empty string.
        EXPECT_EQ(created.token, row.accepted ? row.token : QString());
        EXPECT_EQ(created.ticket.id, QStringLiteral("t-9"));
    }
}

namespace {

bool hasHeader(const SupportTestServer::Request& request, const std::string& name)
{
    // Header names compare without regard to case, so a header with any casing counts as present.
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return QString::fromStdString(header.first).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0;
    });
}

}  // namespace

// Whatever a caller hands in, a text that is no token goes nowhere: no
// header for the download, the empty text in the bodies.
TEST_F(SupportAPIExchange, ARefusedTokenIsNotSent)
{
    const SupportAttachment attachment{QStringLiteral("att-t"), QStringLiteral("x.txt"), QStringLiteral("text/plain"),
                                       1};
    for (const TokenCase& row : tokenCases()) {
        SCOPED_TRACE(row.name);
        // Each row makes three requests in a fixed order: download, close, list. The indices
        // before, before + 1 and before + 2 pick them out.
        const std::size_t before = server.requests().size();
        server.answer({200, "x", "text/plain"});
        await(api().downloadAttachment(QStringLiteral("t-1"), attachment, row.token));
        server.answer({200, oneTicketAnswer().dump()});
        await(api().close(QStringLiteral("t-1"), row.token));
        server.answer({200, json{{"tickets", json::array()}}.dump()});
        await(api().listTickets({{QStringLiteral("t-1"), row.token}}));

        const std::vector<SupportTestServer::Request> requests = server.requests();
        ASSERT_EQ(requests.size(), before + 3);
        const SupportTestServer::Request& download = requests[before];
        EXPECT_EQ(hasHeader(download, "X-Support-Token"), row.accepted);
        // No header named X-Injected may appear, so the token text added no header line of its
        // own.
        EXPECT_FALSE(hasHeader(download, "X-Injected"));
        if (row.accepted) {
            EXPECT_EQ(download.header("X-Support-Token"), row.token.toStdString());
        }
        // The body fields of close and list carry the token when it is accepted and the empty
        // string otherwise.
        const std::string sent = row.accepted ? row.token.toStdString() : std::string();
        EXPECT_EQ(requests[before + 1].json(), (json{{"token", sent}}));
        EXPECT_EQ(requests[before + 2].json(), (json{{"tickets", json::array({{{"id", "t-1"}, {"token", sent}}})}}));
    }
}
