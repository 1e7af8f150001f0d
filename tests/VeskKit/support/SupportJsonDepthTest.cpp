/*
 * Checks that the support JSON reader and the store decoder accept documents exactly
 * JsonDepth::maxDepth levels deep and reject anything deeper. It then checks that a store file
 * which is a pipe, a link to /dev/zero, oversized or deeply nested loads as empty data without
 * blocking, and that a later save sets that file aside under an "unreadable" name. Each hostile
 * case is one test parameter, and its make function builds the file before the store is touched.
 */
#include "BoundedFile.h"
#include "HostileFiles.h"
#include "JsonDepth.h"
#include "TestEnv.h"
#include "FakeSecretStore.h"
#include "support/SupportDecodingError.h"
#include "support/SupportJson.h"
#include "support/SupportStore.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

// An object whose "x" member makes the whole document `depth` levels deep.
QByteArray objectOfDepth(const QByteArray& members, int depth)
{
    // The outer braces are one level, so nestedArrays(depth - 1) brings the whole to depth; for
    // example, depth 3 is an object around two nested arrays.
    return "{" + members + "\"x\":" + hostile::nestedArrays(depth - 1) + "}";
}

TEST(SupportJsonDepth, AnswersAndTheStoreAreReadUpToTheCapAndNoDeeper)
{
    EXPECT_NO_THROW(SupportJson::parse(objectOfDepth({}, JsonDepth::maxDepth)));
    // Two depths are tried: the first one past the cap and a far deeper one. Each must end in
    // SupportDecodingError of kind dataCorrupted. Any other exception type escapes the try and
    // fails the test.
    for (const int depth : {JsonDepth::maxDepth + 1, 200000}) {
        try {
            SupportJson::parse(objectOfDepth({}, depth));
            ADD_FAILURE() << depth << ": decoded";
        } catch (const SupportDecodingError& error) {
            EXPECT_EQ(error.kind(), SupportDecodingError::Kind::dataCorrupted) << depth;
        }
    }
    // A store with one ticket reference, so that depth is the only fault decode can meet. The
    // trailing comma lets objectOfDepth append the "x" member.
    const QByteArray members = R"("tickets":[{"id":"t-1","token":"k"}],"email":"","seen":[],)";
    EXPECT_TRUE(SupportStore::decode(objectOfDepth(members, JsonDepth::maxDepth)));
    EXPECT_FALSE(SupportStore::decode(objectOfDepth(members, JsonDepth::maxDepth + 1)));
}

struct HostileStore {
    const char* name;
    // Builds the hostile file at the store's path and returns false if it could not, which stops
    // the test at the ASSERT_TRUE below.
    std::function<bool(const QString& path)> make;
};

class SupportStoreHostileFile : public ::testing::TestWithParam<HostileStore> {};

TEST_P(SupportStoreHostileFile, LoadsEmptyWithoutWaitingAndTheSaveKeepsItAside)
{
    const ScopedXdgHome xdg;
    FakeSecretStore secrets;
    const SupportStore store(SupportStore::fileURL(QStringLiteral("PELL")), &secrets);
    const QString path = store.url.toLocalFile();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(GetParam().make(path));
    {
        // The watchdog covers only the load and the save. fired() tells whether either of them was
        // still waiting on the path, which the failure messages name separately.
        const hostile::PipeWatchdog watchdog(path, std::chrono::seconds(3));
        EXPECT_EQ(store.load(), SupportStore::Data());
        EXPECT_FALSE(watchdog.fired()) << "the load waited for a writer";
        SupportStore::Data data;
        data.email = QStringLiteral("a@example.test");
        store.save(data);
        EXPECT_FALSE(watchdog.fired()) << "the save waited for a writer";
    }
    EXPECT_EQ(store.load().email, QStringLiteral("a@example.test"));
    // Exactly one entry matching the pattern must be left beside the store: the hostile file moved
    // aside. The store path itself now holds the saved address read back above. QDir::System is
    // included so that a pipe or a link to a device is listed too.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                  .entryList({QStringLiteral("PELL.json.unreadable-*")}, QDir::AllEntries | QDir::System)
                  .size(),
              1);
}

// The last argument names each instance after its case, such as pipe or deep. The oversize file is
// one byte past BoundedFile::settingsLimit.
INSTANTIATE_TEST_SUITE_P(
    Files, SupportStoreHostileFile,
    ::testing::Values(
        HostileStore{"pipe", [](const QString& p) { return hostile::makePipe(p); }},
        HostileStore{"devZero", [](const QString& p) { return hostile::linkToDevZero(p); }},
        HostileStore{"oversize",
                     [](const QString& p) { return hostile::makeSizedFile(p, BoundedFile::settingsLimit + 1); }},
        HostileStore{"deep", [](const QString& p) { return hostile::writeBytes(p, hostile::nestedArrays(200000)); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
