#include "EventLoopWait.h"
#include "SingleInstance.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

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
    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("open everything\n");
    stranger.waitForBytesWritten(1000);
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
