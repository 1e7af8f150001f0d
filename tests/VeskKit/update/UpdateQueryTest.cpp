/*
 * Tests how UpdateManager asks the update service for a manifest and judges the answer, each time
 * against the fixture's local UpdateServer. The request is checked for its path, query parameters
 * and headers. The answer side covers error statuses, malformed and empty bodies, signed-manifest
 * checks, size and time bounds, redirects and compressed bodies. Before each fetch the answer is
 * set with setAnswer, serve or serveToken. The fetch helper then folds fetchManifest's awaited
 * result or exception into one Outcome, and lastQuery, queryCount and answerBytesSent report what
 * went over the wire.
 */
#include "update/UpdateError.h"
#include "update/UpdateJson.h"
#include "update/UpdateManager.h"
#include "UpdateTestSupport.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>

namespace {

class UpdateQuery : public UpdateFixture {
protected:
    // Overrides only the running install and, when it is not empty, the server URL; every other
    // option keeps the fixture's default.
    std::unique_ptr<UpdateManager> manager(std::optional<Bundle> running = std::nullopt, QUrl serverUrl = {})
    {
        UpdateManagerTestAccess::Options options;
        options.runningInstall = std::move(running);
        return UpdateFixture::manager(std::move(options), serverUrl);
    }

    // What fetchManifest gives: the manifest, none, or the failure's text.
    struct Outcome {
        std::optional<UpdateManifest> manifest;
        std::optional<UpdateError> updateError;
        bool decodingError = false;
        std::string otherError;
    };
    // At most one field is filled: none when fetchManifest resolves to no manifest. UpdateError
    // and DecodingError are caught before std::exception, so each lands in its own field even if
    // it derives from std::exception. Anything else thrown propagates and fails the test.
    Outcome fetch(UpdateManager& updates)
    {
        Outcome outcome;
        try {
            outcome.manifest = await(updates.fetchManifest());
        } catch (const UpdateError& error) {
            outcome.updateError = error;
        } catch (const UpdateJson::DecodingError&) {
            outcome.decodingError = true;
        } catch (const std::exception& error) {
            outcome.otherError = error.what();
        }
        return outcome;
    }
};

}  // namespace

TEST_F(UpdateQuery, AsksForThisProductPlatformVersionAndBuild)
{
    // A 404 gives neither a manifest nor an UpdateError, so a missing answer counts as no update;
    // the test is about what was asked.
    server.setAnswer({404, "", {}});
    const auto updates = manager();
    const Outcome outcome = fetch(*updates);
    EXPECT_FALSE(outcome.manifest);
    EXPECT_FALSE(outcome.updateError);
    const auto query = server.lastQuery();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->path, "/api/update/PELL");
    // A multimap comparison makes the parameters match exactly: no extra, missing or repeated key
    // passes.
    const std::multimap<std::string, std::string> expected{{"platform", "linux"}, {"version", "1.2"}, {"build", "10"}};
    EXPECT_EQ(query->params, expected);
    // Nothing of ours: only what the network stack itself always sends, and
    // the two lines with which it asks caches between for a fresh answer.
    const std::set<std::string> allowed{"Host",        "Connection",    "Accept-Encoding", "Accept-Language",
                                        "User-Agent",  "Cache-Control", "Pragma",          "REMOTE_ADDR",
                                        "REMOTE_PORT", "LOCAL_ADDR",    "LOCAL_PORT"};
    // Every recorded header name must be in the allowed set, including any the test server records
    // itself; the offending value is printed on failure.
    for (const auto& [name, value] : query->headers)
        EXPECT_TRUE(allowed.count(name)) << name << ": " << value;
}

TEST_F(UpdateQuery, EscapesTheRunningVersionAsQueryText)
{
    // The version and build hold a space, &, =, %, # , / and ?. The expected parameters hold them
    // verbatim, so each must be percent-encoded and decoded back, not split at & or cut off at #.
    ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.0 beta&x=%41#"), QStringLiteral("7/8?")));
    server.setAnswer({404, "", {}});
    const auto updates = manager();
    fetch(*updates);
    const auto query = server.lastQuery();
    ASSERT_TRUE(query);
    EXPECT_EQ(query->path, "/api/update/PELL");
    const std::multimap<std::string, std::string> expected{
        {"platform", "linux"}, {"version", "1.0 beta&x=%41#"}, {"build", "7/8?"}};
    EXPECT_EQ(query->params, expected);
}

TEST_F(UpdateQuery, KeepsTheServersOwnPath)
{
    server.setAnswer({404, "", {}});
    // A base URL with its own path keeps it: /kit plus /api/update/PELL gives
    // /kit/api/update/PELL.
    QUrl base = server.base();
    base.setPath(QStringLiteral("/kit"));
    const auto updates = manager(std::nullopt, base);
    fetch(*updates);
    ASSERT_TRUE(server.lastQuery());
    EXPECT_EQ(server.lastQuery()->path, "/kit/api/update/PELL");
}

TEST_F(UpdateQuery, AnswersOfTheService)
{
    // One manager answers all three groups, so nothing from an earlier answer may carry over to
    // the next.
    const auto updates = manager();
    {
        server.setAnswer({500, "oops", {}});
        const Outcome outcome = fetch(*updates);
        ASSERT_TRUE(outcome.updateError);
        // A non-2xx status becomes UpdateError::server with the status as text and the server's
        // host.
        EXPECT_EQ(*outcome.updateError, UpdateError::server(QStringLiteral("HTTP 500"), QStringLiteral("127.0.0.1")));
    }
    // Each body fails decoding in its own way: not JSON, an array instead of an object, no
    // available field, and available as a string instead of a bool.
    for (const std::string& body : {std::string("<html>"), std::string("[]"), std::string(R"({"manifest":"x"})"),
                                    std::string(R"({"available":"yes"})")}) {
        server.setAnswer({200, body, {}});
        EXPECT_TRUE(fetch(*updates).decodingError) << body;
    }
    // Neither answer is looked at further: the token is not even a token.
    for (const std::string& body :
         {std::string(R"({"available":true})"), std::string(R"({"available":true,"manifest":null})"),
          std::string(R"({"available":false,"manifest":"not a token"})")}) {
        server.setAnswer({200, body, {}});
        const Outcome outcome = fetch(*updates);
        EXPECT_FALSE(outcome.manifest) << body;
        EXPECT_FALSE(outcome.updateError) << body;
        EXPECT_FALSE(outcome.decodingError) << body;
    }
}

TEST_F(UpdateQuery, TransportFailurePassesOn)
{
    // Binding a port and closing it again leaves a local port with nothing listening, so the
    // connection is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto updates = manager(std::nullopt, QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    const Outcome outcome = fetch(*updates);
    EXPECT_FALSE(outcome.updateError);
    // The transport's own error text reaches the caller as a plain exception, not as an
    // UpdateError.
    EXPECT_EQ(outcome.otherError, "Connection refused");
}

TEST_F(UpdateQuery, NeverUsesACachedAnswer)
{
    const auto updates = manager();
    // The first answer permits caching for an hour. The second fetch must still reach the server
    // (two queries) and see the new manifest.
    server.setAnswer({200, R"({"available":false})", {{"Cache-Control", "max-age=3600"}}});
    EXPECT_FALSE(fetch(*updates).manifest);
    serve(release);
    EXPECT_EQ(fetch(*updates).manifest, release);
    EXPECT_EQ(server.queryCount(), 2);
}

TEST_F(UpdateQuery, ManifestChecksTable)
{
    const QString host = QStringLiteral("127.0.0.1");
    TestSigningKey otherKey;
    // Edits the signed JSON itself rather than an UpdateManifest, so a field can be removed
    // outright before signing.
    const auto manifestJson = [&](const std::function<void(nlohmann::json&)>& change) {
        nlohmann::json fields = nlohmann::json::parse(release.encoded().toStdString());
        change(fields);
        return QByteArray::fromStdString(fields.dump());
    };
    const auto changed = [&](const std::function<void(UpdateManifest&)>& change) {
        UpdateManifest m = release;
        change(m);
        return m;
    };
    // Signs with the fixture's key, which the good-manifest case shows the manager accepts.
    const auto token = [&](const UpdateManifest& m) { return key.token(m.encoded()); };
    enum class Result { manifest, none, invalidSignature, wrongApp };
    // Product is compared regardless of case, platform exactly. An unsigned payload, a token from
    // another key, and a signed payload that is not JSON or lacks a field all count as a bad
    // signature, as does a non-https package URL. A foreign bundleId is its own error. A minimum
    // system above the running one means no update, and one below it passes.
    const struct {
        const char* what;
        QString token;
        Result expected;
    } cases[] = {
        {"a good manifest", token(release), Result::manifest},
        {"product in lower case", token(changed([](auto& m) { m.product = QStringLiteral("pell"); })),
         Result::manifest},
        {"the running identifier", token(changed([](auto& m) { m.bundleId = QStringLiteral("com.pellvesk.app"); })),
         Result::manifest},
        {"one part only", QString::fromLatin1(release.encoded().toBase64(QByteArray::Base64UrlEncoding)),
         Result::invalidSignature},
        {"another key", otherKey.token(release.encoded()), Result::invalidSignature},
        {"no published", key.token(manifestJson([](auto& f) { f.erase("published"); })), Result::invalidSignature},
        {"no v", key.token(manifestJson([](auto& f) { f.erase("v"); })), Result::invalidSignature},
        {"not JSON", key.token("release 1.3"), Result::invalidSignature},
        {"another product", token(changed([](auto& m) { m.product = QStringLiteral("NOVA"); })),
         Result::invalidSignature},
        {"platform Linux", token(changed([](auto& m) { m.platform = QStringLiteral("Linux"); })),
         Result::invalidSignature},
        {"platform mac", token(changed([](auto& m) { m.platform = QStringLiteral("mac"); })), Result::invalidSignature},
        {"http package",
         token(changed([](auto& m) { m.url = QUrl(QStringLiteral("http://downloads.example.org/p.zip")); })),
         Result::invalidSignature},
        {"ftp package",
         token(changed([](auto& m) { m.url = QUrl(QStringLiteral("ftp://downloads.example.org/p.zip")); })),
         Result::invalidSignature},
        {"another app", token(changed([](auto& m) { m.bundleId = QStringLiteral("com.quenlaris.nova"); })),
         Result::wrongApp},
        {"a newer system", token(changed([](auto& m) { m.minimumSystem = QStringLiteral("99"); })), Result::none},
        {"an older system", token(changed([](auto& m) { m.minimumSystem = QStringLiteral("2.6"); })), Result::manifest},
    };
    const auto updates = manager();
    for (const auto& c : cases) {
        // Each case replaces the previous answer, and the one manager is asked again.
        serveToken(c.token);
        const Outcome outcome = fetch(*updates);
        switch (c.expected) {
        case Result::manifest:
            EXPECT_TRUE(outcome.manifest) << c.what;
            break;
        case Result::none:
            EXPECT_FALSE(outcome.manifest) << c.what;
            EXPECT_FALSE(outcome.updateError) << c.what;
            break;
        case Result::invalidSignature:
            // The bad-signature error carries the host the answer came from.
            EXPECT_EQ(outcome.updateError, UpdateError::invalidSignature(host)) << c.what;
            break;
        case Result::wrongApp:
            EXPECT_EQ(outcome.updateError, UpdateError::wrongApp()) << c.what;
            break;
        }
    }
}

TEST_F(UpdateQuery, IdentifierCheckNeedsBothIdentifiers)
{
    // A running install without an identifier lets any bundleId pass.
    const QString anonymous = temp.path() + QStringLiteral("/anonymous");
    // The empty fourth argument gives the install no identifier. The foreign bundleId then passes,
    // where ManifestChecksTable expects wrongApp.
    ASSERT_TRUE(makeInstallFolder(anonymous, QStringLiteral("1.2"), QStringLiteral("10"), QString()));
    UpdateManifest other = release;
    other.bundleId = QStringLiteral("com.quenlaris.nova");
    serve(other);
    const auto updates = manager(Bundle(anonymous));
    EXPECT_EQ(fetch(*updates).manifest, other);
}

TEST_F(UpdateQuery, PlainHttpOnLoopbackOnlyBehindTheTestSwitch)
{
    UpdateManifest local = release;
    // A plain-http package URL on the loopback test server.
    local.url = server.packageUrl(QStringLiteral("p.zip"));
    serve(local);
    // The fixture's default manager accepts this URL.
    EXPECT_EQ(fetch(*manager()).manifest, local);

    UpdateManagerTestAccess::Options options;
    // With the switch off, the same manifest fails as a bad signature, like the http case in
    // ManifestChecksTable.
    options.allowLoopbackHttp = false;
    const auto strict = UpdateFixture::manager(std::move(options));
    EXPECT_EQ(fetch(*strict).updateError, UpdateError::invalidSignature(QStringLiteral("127.0.0.1")));
}

TEST_F(UpdateQuery, AnswerBounds)
{
    // Each row gets a fresh manager with the row's deadline. Each row checks the expected error,
    // that no manifest results, whether the server was stopped before sending the whole body, and
    // that it ends within 8 seconds.
    constexpr size_t mebibyte = 1024 * 1024;
    const std::string closing = R"({"available":false})";
    // Leading spaces fill the body to exactly size bytes while it stays valid JSON: for size 100,
    // 81 spaces plus the 19-byte closing.
    const auto padded = [&](size_t size) { return std::string(size - closing.size(), ' ') + closing; };
    // A second server with a valid signed answer, which the redirect row points to; it must never
    // be queried.
    UpdateServer elsewhere;
    elsewhere.setAnswer({200, answerWithToken(key.token(release.encoded())), {}});
    const struct {
        const char* what;
        UpdateServer::Reply reply;
        std::optional<UpdateError> failure;
        std::string otherError;
        bool cutOff;
        // Only the trickle needs a deadline short enough for a test.
        std::chrono::milliseconds deadline = std::chrono::seconds(60);
    } rows[] = {
        {"exactly 1 MiB", {200, padded(mebibyte), {}, 64 * 1024}, std::nullopt, "", false},
        {"one byte more",
         {200, padded(mebibyte + 1), {}, 64 * 1024},
         UpdateError::server(QStringLiteral("?"), QStringLiteral("127.0.0.1")),
         "",
         false},
        {"16 MiB",
         {200, padded(16 * mebibyte), {}, 64 * 1024},
         UpdateError::server(QStringLiteral("?"), QStringLiteral("127.0.0.1")),
         "",
         true},
        {"a byte every 200 ms",
         {200, padded(100), {}, 1, std::chrono::milliseconds(200)},
         std::nullopt,
         "Operation canceled",
         true,
         std::chrono::milliseconds(1500)},
        {"a redirect",
         {302, "", {{"Location", elsewhere.base().toString().toStdString() + "/api/update/PELL"}}},
         UpdateError::server(QStringLiteral("HTTP 302"), QStringLiteral("127.0.0.1")),
         "",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UpdateManagerTestAccess::Options options;
        options.queryDeadline = row.deadline;
        const auto updates = UpdateFixture::manager(std::move(options));
        server.setAnswer(row.reply);
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = fetch(*updates);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(outcome.updateError, row.failure);
        EXPECT_EQ(outcome.otherError, row.otherError);
        EXPECT_FALSE(outcome.manifest);
        EXPECT_FALSE(outcome.decodingError);
        if (row.cutOff) {
            // Fewer bytes sent than the body holds shows that the reading stopped at the bound
            // instead of draining the rest.
            EXPECT_LT(server.answerBytesSent(), row.reply.body.size()) << "cut off before all was sent";
        }
        EXPECT_LT(took, std::chrono::seconds(8));
    }
    EXPECT_EQ(elsewhere.queryCount(), 0) << "the redirect is not followed";
}

TEST_F(UpdateQuery, ACompressedAnswerIsNeitherAskedForNorInflated)
{
    // 8 MiB of JSON, compressed to a few kilobytes: inflated it would pass
    // the answer's bound. Sent compressed whatever the request asked for.
    const std::string inflated = answerWithToken(key.token(release.encoded())) + std::string(8 * 1024 * 1024, ' ');
    // Compressed, the answer is far under the 1 MiB bound; only inflating it would pass it.
    const std::string compressed = gzipped(inflated);
    ASSERT_FALSE(compressed.empty());
    ASSERT_LT(compressed.size(), 1024u * 1024u);
    server.setAnswer({200, compressed, {{"Content-Encoding", "gzip"}}});
    UpdateManagerTestAccess::Options options;
    // A 20 s idle time-out: if the manager waited for more bytes instead of failing at once, the
    // 10 s check below would catch it.
    options.queryIdleTimeout = std::chrono::milliseconds(20000);
    const auto updates = UpdateFixture::manager(std::move(options));
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fetch(*updates);
    EXPECT_LT(clock.elapsed(), 10000) << "ended at once, not at the idle time-out";
    EXPECT_TRUE(outcome.decodingError) << "the compressed bytes are no answer";
    EXPECT_FALSE(outcome.manifest);
    const auto query = server.lastQuery();
    ASSERT_TRUE(query);
    const auto encoding = query->headers.find("Accept-Encoding");
    ASSERT_NE(encoding, query->headers.end());
    // identity asks the server not to compress the answer.
    EXPECT_EQ(encoding->second, "identity");
}
