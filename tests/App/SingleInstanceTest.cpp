#include "EventLoopWait.h"
#include "FileDescriptor.h"
#include "SingleInstance.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <vector>

namespace {

// A caller of the instance's socket made by hand, as any process could.
class RawCaller {
public:
    explicit RawCaller(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (m_fd.fd() < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) {
            m_fd.close();
            return;
        }
        std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
        if (::connect(m_fd.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            m_fd.close();
    }

    bool connected() const { return m_fd.fd() >= 0; }
    bool send(const QByteArray& bytes)
    {
        return ::send(m_fd.fd(), bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL)
               == bytes.size();
    }
    // Spins the event loop until the instance has hung up, or `timeoutMs` passed.
    bool hungUpOn(int timeoutMs = 2000)
    {
        return waitUntil(
            [this] {
                char byte;
                const ssize_t n = ::recv(m_fd.fd(), &byte, 1, MSG_DONTWAIT);
                // A reset: it hung up with bytes of ours still unread.
                return n == 0 || (n < 0 && errno == ECONNRESET);
            },
            timeoutMs);
    }
    void hangUp() { m_fd.close(); }

private:
    FileDescriptor m_fd;
};

// This process's open descriptors: a caller the instance forgot to close
// shows up here.
qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

const char* const childVariable = "PV_SINGLE_INSTANCE_CHILD";

// Another process of this test program that holds the instance in the folder
// the parent names, says so, and says again whenever a later start asks for it.
QProcess* startHolder(const QString& runtimeDir, QObject* parent)
{
    auto* holder = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), runtimeDir);
    holder->setProcessEnvironment(env);
    holder->setProcessChannelMode(QProcess::SeparateChannels);
    holder->start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SingleInstanceHolder.HoldsTheInstanceUntilKilled")});
    return holder;
}

bool saidLine(QProcess* process, const QByteArray& line, QByteArray& seen)
{
    return waitUntil(
        [&] {
            seen += process->readAllStandardOutput();
            return seen.contains(line);
        },
        10000);
}

// A start of the real program with only a runtime folder of its own.
QProcess* startProgram(const QString& runtimeDir, const ScopedXdgHome& home, QObject* parent)
{
    auto* program = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.configHome());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program->setProcessEnvironment(env);
    program->start(QStringLiteral(PV_BINARY_DIR "/bin/pellvesk"), {});
    return program;
}

}  // namespace

// Not a test of its own: the process that startHolder() starts.
TEST(SingleInstanceHolder, HoldsTheInstanceUntilKilled)
{
    const QString dir = qEnvironmentVariable(childVariable);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as the holder process of the SingleInstance tests";
    SingleInstance instance(dir);
    if (instance.claim() != SingleInstance::Role::first) {
        std::fputs("handed over\n", stdout);
        std::fflush(stdout);
        return;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    QTest::qWait(60000);  // ended by the parent long before
}

TEST(SingleInstance, SecondStartOfTheProgramHandsOverAndEndsWithZero)
{
    QTemporaryDir runtime;
    ScopedXdgHome home;
    SingleInstance first(runtime.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    EXPECT_EQ(readFile(first.lockPath()), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    QObject owner;
    QProcess* second = startProgram(runtime.path(), home, &owner);
    ASSERT_TRUE(waitUntil([&] { return second->state() == QProcess::NotRunning; }, 15000))
        << second->readAllStandardError().constData();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().constData();
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));
    // It ended before it made anything of its own: no state, no configuration folder.
    EXPECT_FALSE(QFile::exists(home.dataHome() + QStringLiteral("/PellVesk")));

    // A stranger's bytes on the socket are not taken for a start.
    RawCaller stranger(first.socketPath());
    ASSERT_TRUE(stranger.connected());
    ASSERT_TRUE(stranger.send("open everything\n"));
    EXPECT_TRUE(stranger.hungUpOn());
    settle();
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, StartsOfOtherProcessesMeetTheFirstAndALockOfAKilledOneIsFree)
{
    QTemporaryDir runtime;
    QObject owner;
    QProcess* holder = startHolder(runtime.path(), &owner);
    QByteArray seen;
    ASSERT_TRUE(saidLine(holder, "holding\n", seen)) << holder->readAllStandardError().constData();

    // A later start hands over, and the holder hears of it.
    SingleInstance later(runtime.path());
    EXPECT_EQ(later.claim(), SingleInstance::Role::handedOver);
    EXPECT_TRUE(saidLine(holder, "shown\n", seen));

    // Killed: its lock goes with it, while its socket node stays behind.
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(5000));
    ASSERT_TRUE(QFile::exists(later.socketPath()));
    SingleInstance next(runtime.path());
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(next.claim(), SingleInstance::Role::first);
    EXPECT_LT(took.elapsed(), 1000);  // no waiting for an answer from the dead one

    // And it is the one instance now.
    QSignalSpy shown(&next, &SingleInstance::activationRequested);
    QProcess* another = startHolder(runtime.path(), &owner);
    ASSERT_TRUE(waitUntil([&] { return another->state() == QProcess::NotRunning; }, 15000));
    const QByteArray said = another->readAllStandardOutput();
    EXPECT_TRUE(said.contains("handed over\n")) << said.constData();
    EXPECT_FALSE(said.contains("holding\n")) << said.constData();
    EXPECT_EQ(shown.count(), 1);
}

TEST(SingleInstance, HearsOnlyTheRequestAndLetsGoOfEveryCaller)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);
    const qsizetype descriptors = openDescriptors();
    const qsizetype children = first.children().size();

    struct Call {
        const char* what;
        std::vector<QByteArray> pieces;  // sent with a pause between them
        bool callerHangsUp;              // else it waits for the instance to
        int activations;
    };
    const Call calls[] = {
        {"the request", {"show\n"}, false, 1},
        {"the request once more", {"show\n"}, false, 1},
        {"the request in pieces", {"sh", "ow\n"}, false, 1},
        {"the request twice in one go", {"show\nshow\n"}, false, 1},
        {"another line", {"open everything\n"}, false, 0},
        {"the request in capitals", {"SHOW\n"}, false, 0},
        {"a longer word", {"shows\n"}, false, 0},
        {"an empty line", {"\n"}, false, 0},
        {"more bytes than the request without a line feed", {"showshow"}, false, 0},
        {"the same in pieces", {"sho", "wsh"}, false, 0},
        {"half the request, then gone", {"sho"}, true, 0},
        {"nothing, then gone", {}, true, 0},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        shown.clear();
        {
            RawCaller caller(first.socketPath());
            ASSERT_TRUE(caller.connected());
            for (const QByteArray& piece : call.pieces) {
                ASSERT_TRUE(caller.send(piece));
                settle(50);
            }
            if (call.callerHangsUp)
                caller.hangUp();
            else
                EXPECT_TRUE(caller.hungUpOn(1000));  // its answer, well before any time-out
        }
        // Neither its descriptor nor what was kept for it stays behind.
        EXPECT_TRUE(
            waitUntil([&] { return openDescriptors() == descriptors && first.children().size() == children; }, 2000));
        EXPECT_EQ(shown.count(), call.activations);
    }
}

TEST(SingleInstance, ACallerThatSaysNothingHoldsUpNoOneAndIsLetGoAfterAWhile)
{
    QTemporaryDir runtime;
    SingleInstance first(runtime.path());
    ASSERT_EQ(first.claim(), SingleInstance::Role::first);
    QSignalSpy shown(&first, &SingleInstance::activationRequested);

    RawCaller silent(first.socketPath());
    ASSERT_TRUE(silent.connected());
    // Two later starts at once, while the silent one is on the line.
    RawCaller one(first.socketPath());
    RawCaller two(first.socketPath());
    ASSERT_TRUE(one.connected() && two.connected());
    ASSERT_TRUE(one.send("show\n") && two.send("show\n"));
    EXPECT_TRUE(one.hungUpOn(1000));
    EXPECT_TRUE(two.hungUpOn(1000));
    EXPECT_EQ(shown.count(), 2);

    EXPECT_FALSE(silent.hungUpOn(500));
    EXPECT_TRUE(silent.hungUpOn(10000));
    EXPECT_EQ(shown.count(), 2);
}

TEST(SingleInstance, ItsSocketIsTheUsersAloneAndGoesWithIt)
{
    QTemporaryDir runtime;
    const QByteArray socketPath = QFile::encodeName(runtime.path() + QStringLiteral("/pellvesk.instance"));
    {
        SingleInstance first(runtime.path());
        ASSERT_EQ(QFile::encodeName(first.socketPath()), socketPath);
        // The widest umask: the socket's mode must not come from it.
        const mode_t umask = ::umask(0);
        const SingleInstance::Role role = first.claim();
        ::umask(umask);
        ASSERT_EQ(role, SingleInstance::Role::first);
        struct stat node {};
        ASSERT_EQ(::lstat(socketPath.constData(), &node), 0);
        EXPECT_TRUE(S_ISSOCK(node.st_mode));
        EXPECT_EQ(node.st_mode & 07777, 0600u);

        // A start that handed over leaves the first one's socket alone when it
        // goes. (This thread answers only afterwards, so it waits its bound.)
        QSignalSpy shown(&first, &SingleInstance::activationRequested);
        {
            SingleInstance later(runtime.path());
            EXPECT_EQ(later.claim(), SingleInstance::Role::handedOver);
        }
        EXPECT_TRUE(QFile::exists(first.socketPath()));
        EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
    }
    EXPECT_FALSE(QFile::exists(QFile::decodeName(socketPath)));
    SingleInstance next(runtime.path());
    EXPECT_EQ(next.claim(), SingleInstance::Role::first);
}

TEST(SingleInstance, ListensAtTheLongestPathThatFitsAndStartsAnywayBeyondIt)
{
    QTemporaryDir runtime;
    const std::size_t fits = sizeof(sockaddr_un::sun_path) - 1;  // with its terminating zero
    const struct {
        std::size_t socketPathLength;
        bool listens;
    } cases[] = {{fits, true}, {fits + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.socketPathLength);
        const QString base = runtime.path() + QLatin1Char('/');
        const qsizetype nameLength =
            static_cast<qsizetype>(c.socketPathLength) - base.size() - QStringLiteral("/pellvesk.instance").size();
        ASSERT_GT(nameLength, 0) << "the temporary folder's path is too long for this test";
        const QString dir = base + QString(nameLength, QLatin1Char(c.listens ? 'a' : 'b'));
        ASSERT_TRUE(QDir().mkpath(dir));
        SingleInstance instance(dir);
        ASSERT_EQ(static_cast<std::size_t>(QFile::encodeName(instance.socketPath()).size()), c.socketPathLength);

        testing::internal::CaptureStderr();
        const SingleInstance::Role role = instance.claim();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(role, SingleInstance::Role::first);
        EXPECT_EQ(said.find("PellVesk: cannot listen for later starts") != std::string::npos, !c.listens) << said;
        EXPECT_TRUE(QFile::exists(instance.lockPath()));
        EXPECT_EQ(QFile::exists(instance.socketPath()), c.listens);
        if (c.listens) {
            QSignalSpy shown(&instance, &SingleInstance::activationRequested);
            RawCaller caller(instance.socketPath());
            ASSERT_TRUE(caller.connected());
            ASSERT_TRUE(caller.send("show\n"));
            EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
        }
    }
}
