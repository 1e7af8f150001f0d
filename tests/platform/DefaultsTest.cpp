/*
 * Tests Defaults, a per-suite key/value store kept as a JSON file under the XDG config home,
 * through its public calls and through the file it leaves on disk. Each test runs inside a
 * ScopedXdgHome, so Defaults::standard() and Defaults::suite() resolve to stores under a fresh
 * folder, while a Defaults constructed on an explicit path works on that file directly. The tests
 * cover file and folder modes, and unreadable files (pipes, links to /dev/zero, folders, oversize,
 * too deep or garbled content), which are kept aside under a new name. They also cover type round
 * trips, registered fallbacks, failed writes, torn files, and concurrent writers and readers. An
 * fsync defined in this binary lets a test slow the disk down.
 */
#include "BoundedFile.h"
#include "Defaults.h"
#include "HostileFiles.h"
#include "JsonDepth.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QPoint>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <dlfcn.h>
#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// How long this test binary's fsync sleeps before it syncs: a disk that takes
// its time, without a seam in the store.
std::atomic<int> fsyncDelayMs{0};
// Counts calls into the fsync below, so a test can wait until a write has reached its sync.
std::atomic<int> fsyncsStarted{0};

}  // namespace

// Defined with C linkage in the test executable, this fsync is found before the C library's and so
// replaces it for every caller in the process, the store included. It counts the call, sleeps for
// fsyncDelayMs when that is nonzero, then forwards to the next fsync found with dlsym(RTLD_NEXT).
extern "C" int fsync(int fd)
{
    // Looked up on the first call only; a function-local static is initialised thread-safely, so
    // concurrent writers share one lookup.
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    // Incremented before the sleep, so a waiting test sees the write inside its fsync while that
    // fsync is still delayed.
    ++fsyncsStarted;
    if (const int delay = fsyncDelayMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return real(fd);
}

namespace {

QString storeFile(const ScopedXdgHome& home)
{
    // The standard suite's file: config home, then PellVesk, then defaults.json. SuitesAreApart
    // checks that Defaults::standard().filePath() equals it.
    return home.configHome() + QStringLiteral("/PellVesk/defaults.json");
}

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    // Uses lstat rather than stat, so a link reports its own mode instead of its target's. Masking
    // with 07777 keeps the permission and special bits and drops the file type; 0 means the entry
    // could not be examined.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The entries beside the store file whose names say they were kept aside.
QStringList keptAside(const QString& path)
{
    // Matches names such as defaults.json.unreadable-<stamp>; QDir::System is included so that
    // kept-aside pipes and other special entries are listed too.
    const QFileInfo info(path);
    return QDir(info.absolutePath())
        .entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::AllEntries | QDir::System);
}

}  // namespace

TEST(Defaults, ANewFileIsPrivateInAPrivateFolder)
{
    const ScopedXdgHome home;
    ASSERT_TRUE(Defaults::standard().setValue(QStringLiteral("k"), 1));
    // Owner-only modes: 0600 for the store file and 0700 for the folder created for it.
    EXPECT_EQ(modeOf(storeFile(home)), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(storeFile(home)).absolutePath()), 0700u);
}

// name becomes the instantiated test's suffix through the name generator below; make creates the
// hostile entry at the path and returns whether it succeeded.
struct HostileStore {
    const char* name;
    std::function<bool(const QString& path)> make;
};

class DefaultsHostileFile : public ::testing::TestWithParam<HostileStore> {};

// Whatever stands there, the run goes on with an empty store at once, and
// what stood there is kept for the user, not written over.
TEST_P(DefaultsHostileFile, ReadsAsEmptyWithoutWaitingAndIsKeptAside)
{
    const ScopedXdgHome home;
    // A folder of its own under the config home, apart from the standard store's folder.
    const QString path = home.configHome() + QStringLiteral("/hostile/defaults.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(GetParam().make(path));
    {
        // The watchdog, the first Defaults and the write live in this block, so both are destroyed
        // before the next Defaults reopens the path.
        const hostile::PipeWatchdog watchdog(path, std::chrono::seconds(3));
        Defaults defaults(path);
        EXPECT_FALSE(watchdog.fired()) << "the read waited for a writer";
        EXPECT_TRUE(defaults.readFailed());
        EXPECT_TRUE(defaults.storedKeys().isEmpty());
        // Exactly one entry is kept aside, and it already exists before any write. The setValue
        // that follows then writes a new file in its place.
        EXPECT_EQ(keptAside(path).size(), 1) << keptAside(path).join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(defaults.setValue(QStringLiteral("fresh"), true));
    }
    const Defaults next(path);
    EXPECT_FALSE(next.readFailed());
    EXPECT_EQ(next.boolValue(QStringLiteral("fresh")), true);
    // Still one entry after the clean reopen: a readable store is not kept aside again.
    EXPECT_EQ(keptAside(path).size(), 1);
}

// The deep row nests 200000 arrays, far past JsonDepth::maxDepth; the oversize row is one byte
// past BoundedFile::settingsLimit.
INSTANTIATE_TEST_SUITE_P(
    Files, DefaultsHostileFile,
    ::testing::Values(
        HostileStore{"pipe", [](const QString& p) { return hostile::makePipe(p); }},
        HostileStore{"devZero", [](const QString& p) { return hostile::linkToDevZero(p); }},
        HostileStore{"folder", [](const QString& p) { return QDir().mkdir(p); }},
        HostileStore{"oversize",
                     [](const QString& p) { return hostile::makeSizedFile(p, BoundedFile::settingsLimit + 1); }},
        HostileStore{"deep", [](const QString& p) { return hostile::writeBytes(p, hostile::nestedArrays(200000)); }},
        HostileStore{"garbage", [](const QString& p) { return hostile::writeBytes(p, "\x01{garbage\xff"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Defaults, NestingUpToTheLimitIsReadAndOneLevelMoreIsNot)
{
    const ScopedXdgHome home;
    const QString path = home.configHome() + QStringLiteral("/deep/defaults.json");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // At maxDepth, the object, the array around inner and depth - 2 nested arrays make exactly
    // maxDepth levels, so flag reads. At maxDepth + 1 the whole file is refused, so even the
    // shallow flag is absent and readFailed is true.
    for (const int depth : {JsonDepth::maxDepth, JsonDepth::maxDepth + 1}) {
        // The store's own object is the first level.
        const QByteArray inner = hostile::nestedArrays(depth - 2);
        ASSERT_TRUE(hostile::writeBytes(path, "{\"k\": [" + inner + "], \"flag\": true}"));
        const Defaults defaults(path);
        EXPECT_EQ(defaults.boolValue(QStringLiteral("flag")).has_value(), depth <= JsonDepth::maxDepth) << depth;
        EXPECT_EQ(defaults.readFailed(), depth > JsonDepth::maxDepth) << depth;
    }
}

TEST(Defaults, AKeptAsideFileKeepsItsBytesAndMode)
{
    const ScopedXdgHome home;
    const QString path = storeFile(home);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // An object cut off inside a key, so the parse fails.
    const QByteArray broken("{\"VeskKitErrorReports\": false, \"cut");
    ASSERT_TRUE(hostile::writeBytes(path, broken));
    // A mode other than 0600, so the test can tell that the kept-aside file kept its own mode
    // rather than taking the store's.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    Defaults defaults(path);
    ASSERT_TRUE(defaults.readFailed());
    EXPECT_TRUE(defaults.setValue(QStringLiteral("k"), 1));

    const QStringList aside = keptAside(path);
    ASSERT_EQ(aside.size(), 1);
    // The suffix is a compact UTC stamp: eight digits, a T, six digits and a Z.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^defaults\\.json\\.unreadable-\\d{8}T\\d{6}Z$")).match(aside[0]).hasMatch())
        << aside[0].toStdString();
    const QString keptPath = QFileInfo(path).absolutePath() + QLatin1Char('/') + aside[0];
    EXPECT_EQ(fileText(keptPath), broken);
    EXPECT_EQ(modeOf(keptPath), 0640u);
    // The new store written after the failure is 0600 regardless of the old file's 0640.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST(Defaults, AFileThatCannotBeKeptAsideIsNotWrittenOver)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root renames in a read-only folder; run as an ordinary user";
    const ScopedXdgHome home;
    const QString path = home.configHome() + QStringLiteral("/locked/defaults.json");
    const QString folder = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(hostile::writeBytes(path, "garbage"));
    // A 0500 folder lacks write permission, so the broken file can be neither renamed aside nor
    // replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    {
        Defaults defaults(path);
        EXPECT_TRUE(defaults.readFailed());
        // setValue reports failure rather than writing over a file it could not keep aside.
        EXPECT_FALSE(defaults.setValue(QStringLiteral("k"), 1));
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The folder's mode was restored just above; the garbage is unchanged and nothing was kept
    // aside.
    EXPECT_EQ(fileText(path), "garbage");
    EXPECT_TRUE(keptAside(path).isEmpty());
}

TEST(Defaults, TypesSurviveTheNextRun)
{
    const ScopedXdgHome home;
    const QString path = home.configHome() + QStringLiteral("/typed/defaults.json");
    // A time with a millisecond part, so the round trip also checks that milliseconds survive.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1718000000123, Qt::UTC);
    // Keys containing separators, and a key beginning with '$', must come back as plain keys. The
    // date stored inside the map must come back as a date.
    const QVariantMap sent{{QStringLiteral("F:231|NSCocoaErrorDomain|4"), when},
                           {QStringLiteral("$date"), QStringLiteral("not a tag")}};
    {
        Defaults defaults(path);
        EXPECT_TRUE(defaults.setValue(QStringLiteral("flag"), true));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("off"), false));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("count"), 42));
        // 2^60 does not fit in 32 bits, so intValue must return the full 64-bit value.
        EXPECT_TRUE(defaults.setValue(QStringLiteral("big"), qint64(1) << 60));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("ratio"), 3.0));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("name"), QStringLiteral("Grüße")));
        // Bytes including NUL and 0xff cannot appear raw in JSON text, yet dataValue must return
        // exactly these three bytes.
        EXPECT_TRUE(defaults.setValue(QStringLiteral("bytes"), QByteArray("\0\x01\xff", 3)));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("when"), when));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("names"), QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("sent"), sent));
        EXPECT_TRUE(defaults.setValue(QStringLiteral("mixed"), QVariantList{1, QStringLiteral("x"), true}));
    }
    const Defaults next(path);
    EXPECT_EQ(next.boolValue(QStringLiteral("flag")), true);
    EXPECT_EQ(next.boolValue(QStringLiteral("off")), false);
    EXPECT_EQ(next.intValue(QStringLiteral("count")), 42);
    EXPECT_EQ(next.intValue(QStringLiteral("big")), qint64(1) << 60);
    EXPECT_EQ(next.doubleValue(QStringLiteral("ratio")), 3.0);
    EXPECT_EQ(next.intValue(QStringLiteral("ratio")), std::nullopt);  // a double stays a double
    EXPECT_EQ(next.stringValue(QStringLiteral("name")), QStringLiteral("Grüße"));
    EXPECT_EQ(next.dataValue(QStringLiteral("bytes")), QByteArray("\0\x01\xff", 3));
    EXPECT_EQ(next.dateValue(QStringLiteral("when")), when);
    EXPECT_EQ(next.stringListValue(QStringLiteral("names")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    const auto dictionary = next.dictionaryValue(QStringLiteral("sent"));
    ASSERT_TRUE(dictionary.has_value());
    EXPECT_EQ(dictionary->value(QStringLiteral("F:231|NSCocoaErrorDomain|4")).toDateTime(), when);
    EXPECT_EQ(dictionary->value(QStringLiteral("$date")).toString(), QStringLiteral("not a tag"));
    // The mixed list keeps each element's type; since not every element is a string,
    // stringListValue refuses it.
    const auto mixed = next.listValue(QStringLiteral("mixed"));
    ASSERT_TRUE(mixed.has_value());
    EXPECT_EQ(mixed->at(2).typeId(), QMetaType::Bool);
    EXPECT_EQ(next.stringListValue(QStringLiteral("mixed")), std::nullopt);

    // The file is plain JSON a person can read: Booleans as true/false.
    const nlohmann::json json = nlohmann::json::parse(fileText(path).toStdString());
    EXPECT_TRUE(json.at("flag").is_boolean());
    // 42 must be written as a JSON integer and 3.0 as a float, which is how the next run tells
    // intValue and doubleValue apart.
    EXPECT_TRUE(json.at("count").is_number_integer());
    EXPECT_TRUE(json.at("ratio").is_number_float());
}

TEST(Defaults, AValueOfAnotherTypeReadsAsAbsent)
{
    const ScopedXdgHome home;
    Defaults& defaults = Defaults::standard();
    defaults.setValue(QStringLiteral("b"), true);
    defaults.setValue(QStringLiteral("i"), 1);
    defaults.setValue(QStringLiteral("s"), QStringLiteral("true"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(defaults.intValue(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("i")), std::nullopt);
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("i")), 1.0);  // integers read as doubles
    EXPECT_EQ(defaults.boolValue(QStringLiteral("s")), std::nullopt);
    EXPECT_EQ(defaults.dateValue(QStringLiteral("s")), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("absent")), std::nullopt);
    // contains answers true for a stored value of any type, unlike the typed getters.
    EXPECT_TRUE(defaults.contains(QStringLiteral("s")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("absent")));
}

TEST(Defaults, SuitesAreApart)
{
    const ScopedXdgHome home;
    Defaults& standard = Defaults::standard();
    // Suites are cached by name: the same name gives the same pointer, and the standard suite's
    // name gives the standard store.
    Defaults* kit = Defaults::suite(QStringLiteral("com.quenlaris.VeskKit"));
    ASSERT_NE(kit, nullptr);
    EXPECT_NE(kit, &standard);
    EXPECT_EQ(Defaults::suite(QStringLiteral("com.quenlaris.VeskKit")), kit);
    EXPECT_EQ(Defaults::suite(Defaults::standardSuiteName()), &standard);

    standard.setValue(QStringLiteral("key"), QStringLiteral("standard"));
    kit->setValue(QStringLiteral("key"), QStringLiteral("kit"));
    EXPECT_EQ(standard.stringValue(QStringLiteral("key")), QStringLiteral("standard"));
    EXPECT_EQ(kit->stringValue(QStringLiteral("key")), QStringLiteral("kit"));
    EXPECT_EQ(standard.filePath(), storeFile(home));
    EXPECT_EQ(kit->filePath(), home.configHome() + QStringLiteral("/com.quenlaris.VeskKit/defaults.json"));
    // The suite's first setValue created its file in a folder named after the suite.
    EXPECT_TRUE(QFile::exists(kit->filePath()));

    // None of these names is a single folder name under the config home: empty, a dot segment,
    // containing a slash or absolute. suite() returns null for each of them.
    for (const char* bad : {"", ".", "..", "a/b", "/abs"})
        EXPECT_EQ(Defaults::suite(QString::fromLatin1(bad)), nullptr) << bad;

    // Another config home is another store.
    const ScopedXdgHome other;
    EXPECT_NE(&Defaults::standard(), &standard);
    EXPECT_FALSE(Defaults::standard().contains(QStringLiteral("key")));
}

TEST(Defaults, RegisteredDefaultsAnswerButAreNotWritten)
{
    const ScopedXdgHome home;
    Defaults& defaults = Defaults::standard();
    // Registered values are fallbacks held in memory; they answer reads but create no file.
    defaults.registerDefaults({{QStringLiteral("NSApplicationCrashOnExceptions"), true}, {QStringLiteral("limit"), 5}});
    EXPECT_EQ(defaults.boolValue(QStringLiteral("NSApplicationCrashOnExceptions")), true);
    EXPECT_EQ(defaults.intValue(QStringLiteral("limit")), 5);
    EXPECT_FALSE(QFile::exists(storeFile(home)));
    EXPECT_TRUE(defaults.storedKeys().isEmpty());

    defaults.setValue(QStringLiteral("limit"), 9);
    EXPECT_EQ(defaults.intValue(QStringLiteral("limit")), 9);
    EXPECT_FALSE(fileText(storeFile(home)).contains("NSApplicationCrashOnExceptions"));
    // A separate Defaults on the file sees only what was written, not the registered fallbacks.
    EXPECT_EQ(Defaults(storeFile(home)).intValue(QStringLiteral("limit")), 9);
    EXPECT_EQ(Defaults(storeFile(home)).boolValue(QStringLiteral("NSApplicationCrashOnExceptions")), std::nullopt);

    // Removing the stored value lets the registered 5 answer again, while the file no longer holds
    // limit.
    EXPECT_TRUE(defaults.remove(QStringLiteral("limit")));
    EXPECT_EQ(defaults.intValue(QStringLiteral("limit")), 5);
    EXPECT_EQ(Defaults(storeFile(home)).intValue(QStringLiteral("limit")), std::nullopt);
}

TEST(Defaults, RefusesWhatItCannotKeep)
{
    const ScopedXdgHome home;
    Defaults& defaults = Defaults::standard();
    // A QPoint and a NaN are both refused. The list is refused whole because one element is a
    // QPoint, so nothing is stored under either key.
    EXPECT_FALSE(defaults.setValue(QStringLiteral("point"), QPoint(1, 2)));
    EXPECT_FALSE(defaults.setValue(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(defaults.setValue(QStringLiteral("list"), QVariantList{1, QPoint(1, 2)}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("point")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("list")));

    defaults.setValue(QStringLiteral("gone"), 1);
    // Setting an invalid QVariant removes the key and reports success.
    EXPECT_TRUE(defaults.setValue(QStringLiteral("gone"), QVariant()));
    EXPECT_FALSE(defaults.contains(QStringLiteral("gone")));
}

TEST(Defaults, AWriteThatFailsSaysSoAndKeepsTheValueForTheRun)
{
    const ScopedXdgHome home;
    // A file where the store's folder should be: no permission trick, which root would ignore.
    const QString blocker = home.configHome() + QStringLiteral("/blocked");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The suite's folder would be <config home>/blocked, which is a regular file, so the store's
    // folder cannot be created and the write fails.
    Defaults* defaults = Defaults::suite(QStringLiteral("blocked"));
    ASSERT_NE(defaults, nullptr);
    EXPECT_FALSE(defaults->setValue(QStringLiteral("k"), true));
    // The failed write still updates the value held in memory for this run.
    EXPECT_EQ(defaults->boolValue(QStringLiteral("k")), true);
}

TEST(Defaults, ATornFileIsNeverReadAsHalfAStore)
{
    const ScopedXdgHome home;
    const QString path = home.configHome() + QStringLiteral("/torn/defaults.json");
    {
        Defaults defaults(path);
        // Twenty keys make a file long enough to cut at several points.
        for (int i = 0; i < 20; ++i)
            defaults.setValue(QStringLiteral("key%1").arg(i), i);
    }
    const QByteArray whole = fileText(path);
    // The file is cut after one byte, at half its length, and three bytes short of the end; in
    // every case no part of the store may be read.
    for (const qsizetype cut : {qsizetype(1), whole.size() / 2, whole.size() - 3}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(cut));
        file.close();
        const Defaults torn(path);
        EXPECT_TRUE(torn.storedKeys().isEmpty()) << cut;
    }
    // Valid JSON whose top level is not an object also reads as an empty store.
    for (const char* notAStore : {"[1,2]", "true", "\"text\""}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(notAStore);
        file.close();
        EXPECT_TRUE(Defaults(path).storedKeys().isEmpty()) << notAStore;
    }

    // The next write replaces the broken file with a whole store.
    Defaults repaired(path);
    EXPECT_TRUE(repaired.setValue(QStringLiteral("fresh"), true));
    EXPECT_EQ(Defaults(path).boolValue(QStringLiteral("fresh")), true);
}

TEST(Defaults, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles)
{
    const ScopedXdgHome home;
    Defaults& defaults = Defaults::standard();
    const QString path = defaults.filePath();
    // Six writers of 40 keys each, sharing one Defaults, must leave exactly 240 keys.
    constexpr int writers = 6;
    constexpr int keysEach = 40;

    std::atomic<bool> done{false};
    std::atomic<int> shrinkingReads{0};
    std::thread reader([&] {
        // Writers only add keys, so every whole file a later run reads holds at least
        // as many as the one before; a torn file would read as empty.
        qsizetype seen = 0;
        while (!done.load()) {
            // Each read builds a separate Defaults from the file, as another run would, rather
            // than asking the shared object.
            const qsizetype count = Defaults(path).storedKeys().size();
            if (count < seen)
                ++shrinkingReads;
            seen = std::max(seen, count);
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&defaults, w] {
            for (int k = 0; k < keysEach; ++k)
                defaults.setValue(QStringLiteral("w%1.k%2").arg(w).arg(k), w * 1000 + k);
        });
    for (auto& thread : threads)
        thread.join();
    // Set only after every writer has joined, so the reader's last reads see the finished file.
    done = true;
    reader.join();

    EXPECT_EQ(shrinkingReads.load(), 0);
    const Defaults next(path);
    EXPECT_EQ(next.storedKeys().size(), writers * keysEach);
    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < keysEach; ++k)
            ASSERT_EQ(next.intValue(QStringLiteral("w%1.k%2").arg(w).arg(k)), w * 1000 + k);
}

TEST(Defaults, AReaderDoesNotWaitForAWriteOnASlowDisk)
{
    const ScopedXdgHome home;
    Defaults& defaults = Defaults::standard();
    ASSERT_TRUE(defaults.setValue(QStringLiteral("before"), 1));

    // From here on each fsync sleeps 800 ms before syncing, which makes the next write slow.
    fsyncDelayMs = 800;
    const int started = fsyncsStarted.load();
    std::thread writer([&] { defaults.setValue(QStringLiteral("check"), 2); });
    // Until the write is inside its fsync.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Spins until the counter moves past the value taken before the write started, or until five
    // seconds pass.
    while (fsyncsStarted.load() == started && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(fsyncsStarted.load(), started);

    // Reads go to the same Defaults while the writer sits in its delayed fsync. Both the old key
    // and the key being written must answer, without waiting out the sync.
    const auto readStart = std::chrono::steady_clock::now();
    EXPECT_EQ(defaults.intValue(QStringLiteral("before")), 1);
    EXPECT_EQ(defaults.intValue(QStringLiteral("check")), 2);
    const auto readTook = std::chrono::steady_clock::now() - readStart;
    writer.join();
    // Reset after the join so that later tests run with an undelayed fsync.
    fsyncDelayMs = 0;

    // The 300 ms bound leaves room for a slow machine but not for waiting out the 800 ms sync.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(readTook).count(), 300);
    EXPECT_EQ(Defaults(defaults.filePath()).intValue(QStringLiteral("check")), 2);
}
