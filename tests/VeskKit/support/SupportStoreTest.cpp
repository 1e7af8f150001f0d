/*
 * Checks SupportStore's JSON file and how tokens are split off into a secret store. It covers
 * where the file lives and that saved tokens go to the secret store while the file keeps empty
 * token fields. It also covers how strictly the format is read, moving tokens out of older files,
 * and keeping tokens in the file when the service refuses or is missing. The remaining cases are
 * setting an undecodable file aside and the folder and file modes. Each test gets a fresh XDG data
 * home, and store() builds a new SupportStore over the same file and the same FakeSecretStore. The
 * fake's answers, refusals, delay and items steer what the service does. The last test checks the
 * three standard SupportKinds in two languages.
 */
#include "EventLoopWait.h"
#include "FakeSecretStore.h"
#include "SupportTestKit.h"
#include "TestEnv.h"

#include "support/SupportKind.h"
#include "support/SupportStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using nlohmann::json;
using Ref = SupportStore::Ref;

namespace {

// A file that cannot be opened reads as an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are created first so a file can be planted before any save has made them. An
// ASSERT failure here returns only from this helper, not from the calling test.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class SupportStoreFile : public ::testing::Test {
protected:
    QString folder() const { return xdg.dataHome() + QStringLiteral("/quenlaris/Support"); }
    QString path() const { return folder() + QStringLiteral("/PELL.json"); }
    SupportStore store() { return SupportStore(SupportStore::fileURL(QStringLiteral("PELL")), &secrets); }
    json fileJson() const { return ::fileJson(path()); }
    QStringList folderEntries() const
    {
        // Hidden entries are included and the list is sorted by name, so a leftover temporary file
        // would show up in the comparisons.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    ScopedXdgHome xdg;
    FakeSecretStore secrets;
    // The tickets are deliberately out of order (t-2 before t-1) so that tests can check the order
    // is kept in the file and on reading back.
    const SupportStore::Data sample{
        {{QStringLiteral("t-2"), QStringLiteral("k2")}, {QStringLiteral("t-1"), QStringLiteral("k1")}},
        QStringLiteral("a@example.test"),
        {QStringLiteral("m-1"), QStringLiteral("m-9")}};
};

}  // namespace

TEST_F(SupportStoreFile, LivesInTheKitsSupportFolder)
{
    EXPECT_EQ(SupportStore::fileURL(QStringLiteral("PELL")), QUrl::fromLocalFile(path()));
}

TEST_F(SupportStoreFile, WithoutAFileTheDataIsEmptyAndTheFirstSaveMakesPrivateFolders)
{
    // Loading with no file must create nothing on disk. Only a save creates the folders.
    EXPECT_EQ(store().load(), SupportStore::Data());
    EXPECT_FALSE(QFileInfo::exists(xdg.dataHome() + QStringLiteral("/quenlaris")));

    store().save(sample);
    EXPECT_EQ(modeOf(xdg.dataHome() + QStringLiteral("/quenlaris")), 0700u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("PELL.json")});  // no temporary file left
}

TEST_F(SupportStoreFile, SavedDataReadsBackAndTheFileHoldsNoToken)
{
    store().save(sample);
    EXPECT_EQ(store().load(), sample);
    const json file = fileJson();
    EXPECT_EQ(file, (json{{"tickets", json::array({{{"id", "t-2"}, {"token", ""}}, {{"id", "t-1"}, {"token", ""}}})},
                          {"email", "a@example.test"},
                          {"seen", json::array({"m-1", "m-9"})}}));
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("t-1")), QStringLiteral("k1"));
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("t-2")), QStringLiteral("k2"));

    // Readers that need no token ask the Secret Service nothing.
    secrets.lookups = 0;
    // With Tokens::skip, the tickets come back with empty tokens and the fake's lookup counter
    // stays at 0, which proves the service was not asked.
    const SupportStore::Data withoutTokens = store().load(SupportStore::Tokens::skip);
    EXPECT_EQ(secrets.lookups, 0);
    EXPECT_EQ(withoutTokens.tickets,
              (QList<Ref>{{QStringLiteral("t-2"), QString()}, {QStringLiteral("t-1"), QString()}}));
    EXPECT_EQ(withoutTokens.seen, sample.seen);
}

// Extra keys are tolerated, but any missing or wrongly typed required field makes the whole load
// empty, with no partial data. For example, "a number in seen" turns seen into ["m", 3] and the
// load gives an empty Data. The good file carries "k1" as a token in the file itself, which the
// readable rows must return.
TEST_F(SupportStoreFile, AnythingButTheExactFormatReadsAsEmpty)
{
    const json good = {
        {"tickets", json::array({{{"id", "t-1"}, {"token", "k1"}}})}, {"email", "a@b.c"}, {"seen", json::array({"m"})}};
    const struct {
        const char* name;
        std::function<void(json&)> change;
        bool readable;
    } rows[] = {
        {"as written", [](json&) {}, true},
        {"an extra key", [](json& j) { j["version"] = 2; }, true},
        {"an extra key in a ticket", [](json& j) { j["tickets"][0]["note"] = "x"; }, true},
        {"no seen", [](json& j) { j.erase("seen"); }, false},
        {"no email", [](json& j) { j.erase("email"); }, false},
        {"no tickets", [](json& j) { j.erase("tickets"); }, false},
        {"a ticket without token", [](json& j) { j["tickets"][0].erase("token"); }, false},
        {"a ticket without id", [](json& j) { j["tickets"][0].erase("id"); }, false},
        {"a number as token", [](json& j) { j["tickets"][0]["token"] = 5; }, false},
        {"seen as object", [](json& j) { j["seen"] = json::object(); }, false},
        {"a number in seen", [](json& j) { j["seen"].push_back(3); }, false},
        {"email null", [](json& j) { j["email"] = nullptr; }, false},
        {"an array", [](json& j) { j = json::array(); }, false},
    };
    for (const auto& row : rows) {
        json content = good;
        row.change(content);
        writeBytes(path(), QByteArray::fromStdString(content.dump()));
        const SupportStore::Data data = store().load();
        if (row.readable) {
            EXPECT_EQ(data.tickets, (QList<Ref>{{QStringLiteral("t-1"), QStringLiteral("k1")}})) << row.name;
            EXPECT_EQ(data.email, QStringLiteral("a@b.c")) << row.name;
        } else {
            EXPECT_EQ(data, SupportStore::Data()) << row.name;
        }
    }
    // Truncated JSON also reads as empty.
    writeBytes(path(), "{\"tickets\": [");
    EXPECT_EQ(store().load(), SupportStore::Data());
}

TEST_F(SupportStoreFile, TokensOfAnOlderFileMoveIntoTheSecretServiceAtTheNextSave)
{
    // In this older file, t-1's token is still in the file, while t-2 has an empty field and its
    // token sits in the secret store. Loading merges the two sources. Saving then moves old-1 into
    // the service and empties both fields in the file.
    writeBytes(path(), R"({"tickets":[{"id":"t-1","token":"old-1"},{"id":"t-2","token":""}],"email":"","seen":[]})");
    secrets.items.insert(QStringLiteral("PELL/t-2"), QStringLiteral("kept-2"));
    SupportStore::Data data = store().load();
    EXPECT_EQ(data.tickets, (QList<Ref>{{QStringLiteral("t-1"), QStringLiteral("old-1")},
                                        {QStringLiteral("t-2"), QStringLiteral("kept-2")}}));
    store().save(data);
    EXPECT_EQ(fileJson()["tickets"], json::array({{{"id", "t-1"}, {"token", ""}}, {{"id", "t-2"}, {"token", ""}}}));
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("t-1")), QStringLiteral("old-1"));
    EXPECT_EQ(store().load().tickets, data.tickets);
}

// A token goes into a header: a text that could not be one is not taken,
// from the file or from the Secret Service, and the ticket stays without it.
TEST_F(SupportStoreFile, OnlyATokenIsReadAsAToken)
{
    // A rejected token leaves the ticket with an empty token, but the rest of the file, including
    // the e-mail address, is still read. Format errors, by contrast, empty everything. Each case
    // is tried twice: first with the candidate in the file and the fake store cleared, then with
    // an empty field in the file and the candidate in the store.
    for (const TokenCase& row : tokenCases()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SupportStore::isToken(row.token), row.accepted);
        const QString expected = row.accepted ? row.token : QString();

        const json inFile = {{"tickets", json::array({{{"id", "t-1"}, {"token", row.token.toStdString()}}})},
                             {"email", "a@example.test"},
                             {"seen", json::array()}};
        writeBytes(path(), QByteArray::fromStdString(inFile.dump()));
        secrets.items.clear();
        EXPECT_EQ(store().load().tickets, (QList<Ref>{{QStringLiteral("t-1"), expected}}));
        EXPECT_EQ(store().find(QStringLiteral("t-1")), (Ref{QStringLiteral("t-1"), expected}));
        EXPECT_EQ(store().load().email, QStringLiteral("a@example.test"));

        writeBytes(path(), R"({"tickets":[{"id":"t-1","token":""}],"email":"","seen":[]})");
        secrets.items.insert(QStringLiteral("PELL/t-1"), row.token);
        EXPECT_EQ(store().load().tickets, (QList<Ref>{{QStringLiteral("t-1"), expected}}));
        EXPECT_EQ(store().find(QStringLiteral("t-1")), (Ref{QStringLiteral("t-1"), expected}));
        // The same through the awaitable lookups of the GUI thread.
        EXPECT_EQ(await(store().findWithToken(QStringLiteral("t-1"))), (Ref{QStringLiteral("t-1"), expected}));
        EXPECT_EQ(await(store().withTokens({{QStringLiteral("t-1"), QString()}})),
                  (QList<Ref>{{QStringLiteral("t-1"), expected}}));
    }
}

// Moving the tokens that the file still holds waits for the Secret Service
// off the calling thread; what is written meanwhile is kept, and a token the
// service refused stays in the file.
TEST_F(SupportStoreFile, MovingTokensKeepsWhatWasWrittenMeanwhile)
{
    // Both tokens start in the file. t-2 will be refused, and every service call takes 200 ms.
    writeBytes(path(),
               R"({"tickets":[{"id":"t-1","token":"old-1"},{"id":"t-2","token":"old-2"}],"email":"","seen":[]})");
    secrets.refused = {QStringLiteral("t-2")};
    secrets.delay = std::chrono::milliseconds(200);
    bool moved = false;
    // The coroutine takes the task and the flag as parameters, not captures. Parameters are copied
    // into the coroutine frame, while the temporary lambda is destroyed right after the call.
    // Because QCoro tasks start at once and run until their first suspension, `moved` still being
    // false shows the move did not finish on the calling thread.
    QCoro::Task<> moving = [](QCoro::Task<> move, bool* moved) -> QCoro::Task<> {
        co_await move;
        *moved = true;
    }(store().moveTokens(), &moved);
    EXPECT_FALSE(moved);

    // This write lands while the move is still waiting. The result must keep the new e-mail
    // address, clear only the token the service took, and leave the refused one in the file.
    SupportStore::Data data = store().load(SupportStore::Tokens::skip);
    data.email = QStringLiteral("meanwhile@example.test");
    store().write(data);
    ASSERT_TRUE(waitUntil([&] { return moved; }));
    EXPECT_EQ(fileJson()["tickets"],
              json::array({{{"id", "t-1"}, {"token", ""}}, {{"id", "t-2"}, {"token", "old-2"}}}));
    EXPECT_EQ(fileJson()["email"], "meanwhile@example.test");
    EXPECT_EQ(secrets.item(QStringLiteral("PELL"), QStringLiteral("t-1")), QStringLiteral("old-1"));
    // Every call the fake recorded must have come from another thread.
    for (QThread* thread : secrets.callThreads())
        EXPECT_NE(thread, QThread::currentThread());
    // Without a token in the file there is nothing to ask.
    secrets.forget();
    writeBytes(path(), R"({"tickets":[{"id":"t-1","token":""}],"email":"","seen":[]})");
    await(store().moveTokens());
    EXPECT_TRUE(secrets.callThreads().isEmpty());
}

TEST_F(SupportStoreFile, ATokenTheSecretServiceDidNotTakeStaysInTheFile)
{
    // With t-1 refused, only t-2's field is emptied in the file. Loading still returns both
    // tokens, because t-1's token is read from the file.
    secrets.refused.insert(QStringLiteral("t-1"));
    store().save(sample);
    EXPECT_EQ(fileJson()["tickets"], json::array({{{"id", "t-2"}, {"token", ""}}, {{"id", "t-1"}, {"token", "k1"}}}));
    EXPECT_EQ(store().load(), sample);
    EXPECT_EQ(modeOf(path()), 0600u);

    // Once the service takes it, the file lets go of it.
    secrets.refused.clear();
    store().save(store().load());
    EXPECT_EQ(fileJson()["tickets"][1]["token"], "");
    EXPECT_EQ(store().load(), sample);
}

TEST_F(SupportStoreFile, WithoutASecretServiceTheTokensStayInThePrivateFile)
{
    // When the fake does not answer at all, both tokens are written to the file, which is still
    // saved with private modes.
    secrets.answers = false;
    store().save(sample);
    EXPECT_EQ(fileJson()["tickets"], json::array({{{"id", "t-2"}, {"token", "k2"}}, {{"id", "t-1"}, {"token", "k1"}}}));
    EXPECT_EQ(store().load(), sample);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(SupportStoreFile, AnUndecodableFileIsKeptAsideNotOverwritten)
{
    // The truncated file is given mode 0640 so the test can check that the set-aside copy keeps
    // it. The first save moves the file aside under a name with a UTC timestamp (8 digits, T, 6
    // digits, Z). The second save finds a decodable file and replaces it, which leaves exactly two
    // entries.
    writeBytes(path(), "{\"tickets\": [{\"id\": \"t-lost\"");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0640), 0);
    store().save(sample);
    store().save(sample);  // a decodable file is simply replaced

    const QStringList entries = folderEntries();
    ASSERT_EQ(entries.size(), 2) << entries.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(entries[0], QStringLiteral("PELL.json"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^PELL\\.json\\.unreadable-\\d{8}T\\d{6}Z$")).match(entries[1]).hasMatch())
        << entries[1].toStdString();
    const QString aside = folder() + QLatin1Char('/') + entries[1];
    EXPECT_EQ(fileBytes(aside), QByteArray("{\"tickets\": [{\"id\": \"t-lost\""));
    EXPECT_EQ(modeOf(aside), 0640u);
    EXPECT_EQ(store().load(), sample);

    // Two bad files within one second keep both.
    writeBytes(path(), "bad one");
    store().save(sample);
    writeBytes(path(), "bad two");
    store().save(sample);
    QStringList contents;
    for (const QString& entry : folderEntries()) {
        if (entry != QLatin1String("PELL.json"))
            contents.append(QString::fromUtf8(fileBytes(folder() + QLatin1Char('/') + entry)));
    }
    contents.sort();
    EXPECT_EQ(contents, (QStringList{QStringLiteral("bad one"), QStringLiteral("bad two"),
                                     QStringLiteral("{\"tickets\": [{\"id\": \"t-lost\"")}));
}

TEST_F(SupportStoreFile, AnExistingFolderIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A folder that already exists with mode 0755 is tightened to 0700 by the save.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    store().save(sample);
    EXPECT_EQ(modeOf(folder()), 0700u);
}

// Kinds built under different languages must differ in both equality and hash, so the title counts
// in each. standard() returns idea, feedback and bug in that order, with titles in the language in
// effect at the time of the call.
TEST(SupportKinds, TheThreeKindsInTheLanguageOfTheMoment)
{
    ScopedKitLanguage language("de");
    const SupportKind germanIdea = SupportKind::idea();
    EXPECT_EQ(germanIdea, (SupportKind{QStringLiteral("idea"), QStringLiteral("Verbesserungswunsch"),
                                       QStringLiteral("lightbulb")}));
    EXPECT_EQ(SupportKind::feedback().title, QStringLiteral("Rückmeldung"));
    EXPECT_EQ(SupportKind::bug().title, QStringLiteral("Fehler melden"));
    language.set("en");
    const SupportKind englishIdea = SupportKind::idea();
    EXPECT_EQ(englishIdea.title, QStringLiteral("Feature request"));
    EXPECT_NE(germanIdea, englishIdea);
    EXPECT_NE(qHash(germanIdea), qHash(englishIdea));

    const QList<SupportKind> kinds = SupportKind::standard();
    ASSERT_EQ(kinds.size(), 3);
    EXPECT_EQ(kinds[0],
              (SupportKind{QStringLiteral("idea"), QStringLiteral("Feature request"), QStringLiteral("lightbulb")}));
    EXPECT_EQ(kinds[1],
              (SupportKind{QStringLiteral("feedback"), QStringLiteral("Feedback"), QStringLiteral("bubble.left")}));
    EXPECT_EQ(kinds[2],
              (SupportKind{QStringLiteral("bug"), QStringLiteral("Report a bug"), QStringLiteral("ladybug")}));
}
