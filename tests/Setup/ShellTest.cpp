/*
 * Tests Shell::OutputCollector and Shell::run. The collector tests feed byte chunks to append and
 * check two things: the line callback gets only the trimmed last non-blank line of each chunk, and
 * text() keeps the whole decoded output. The run tests block on the coroutine through runShell.
 * They check the exit status, the merged stdout and stderr text, how arguments and the environment
 * reach the child, the single error report when a program cannot start, and several runs at once.
 * Callbacks can arrive on another thread, so every collected line is stored under a mutex.
 */
#include "OutputCollector.h"
#include "Shell.h"

#include "ErrorReporter/ErrorReporter.h"

#include <QCoroTask>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Collects what a collector hands to its line callback.
struct LineLog {
    // Guards lines, because the callback may run on a thread other than the test's, as
    // StreamsInterleavedOutputOnAnotherThread shows.
    std::mutex lock;
    std::vector<QString> lines;

    Shell::LineCallback callback()
    {
        // Captures this, so the LineLog must outlive any collector or run holding the callback;
        // each test declares the log first.
        return [this](const QString& line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        };
    }
    std::vector<QString> take()
    {
        std::lock_guard guard(lock);
        // Returns what was collected and leaves the vector empty, so each take sees only the lines
        // since the previous one.
        return std::exchange(lines, {});
    }
};

// Blocks the calling thread until the task ends; a nullopt environment means the child inherits
// this process's variables.
Shell::Result runShell(const QString& program, const QStringList& arguments,
                       std::optional<Shell::Environment> environment = std::nullopt, Shell::LineCallback onLine = {})
{
    return QCoro::waitFor(Shell::run(program, arguments, std::move(environment), std::move(onLine)));
}

TEST(OutputCollector, PassesOnlyTheLastNonBlankLineOfEachChunk)
{
    struct Case {
        const char* name;
        QByteArray chunk;
        std::vector<QString> expected;
    };
    // Trace of the first case: the final break leaves an empty last line with a blank one before
    // it, so the collector steps back to "  c  " and trims it to "c". U+2028, vertical tab and
    // form feed count as breaks, and no-break and ideographic spaces are trimmed like tabs.
    const std::vector<Case> cases = {
        {"four lines, the last between blanks", "a\nb\n\n  c  \n", {QStringLiteral("c")}},
        {"only breaks and blanks", "\n \t\n\r\n   ", {}},
        {"CR LF like LF", "first\r\nsecond\r\n", {QStringLiteral("second")}},
        {"other line breaks", "x\u2028y\x0bz\x0c", {QStringLiteral("z")}},
        {"space separators and tabs trimmed", "\t\xc2\xa0 done \xe3\x80\x80\n", {QStringLiteral("done")}},
        {"a blank chunk", "", {}},
        {"invalid UTF-8 replaced", "ok \xff\n", {QStringLiteral("ok \uFFFD")}},
    };
    for (const Case& c : cases) {
        LineLog log;
        Shell::OutputCollector collector(log.callback());
        collector.append(c.chunk);
        EXPECT_EQ(log.take(), c.expected) << c.name;
        // Trimming and line choice affect only the callback; text() must equal the plain decoding
        // of the whole chunk.
        EXPECT_EQ(collector.text(), QString::fromUtf8(c.chunk)) << c.name;
    }
}

TEST(OutputCollector, LineCutBetweenChunks)
{
    LineLog log;
    Shell::OutputCollector collector(log.callback());
    collector.append("one\nhal");
    // "hal" is passed on although no break follows, because it is the last non-blank line of its
    // chunk.
    EXPECT_EQ(log.take(), std::vector<QString>{QStringLiteral("hal")});
    collector.append("f of it\ntwo\n");
    // The second part is not the last line of its chunk, so it is not passed on.
    EXPECT_EQ(log.take(), std::vector<QString>{QStringLiteral("two")});
    collector.append("thr");
    collector.append("ee");
    // The callback sees the two pieces separately, while text() joins them into "three".
    EXPECT_EQ(log.take(), (std::vector<QString>{QStringLiteral("thr"), QStringLiteral("ee")}));
    EXPECT_EQ(collector.text(), QStringLiteral("one\nhalf of it\ntwo\nthree"));
}

TEST(OutputCollector, CharacterSplitBetweenChunksIsWholeInTheText)
{
    LineLog log;
    Shell::OutputCollector collector(log.callback());
    // The chunk ends in a lone lead byte. The callback decodes each chunk on its own, giving "Gr"
    // plus U+FFFD and then a line that starts with U+FFFD. text() still yields "Grüße", so the
    // stored text is decoded across chunk boundaries.
    collector.append("Gr\xc3");
    collector.append(
        "\xbc\xc3\x9f"
        "e");
    const std::vector<QString> lines = log.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], QStringLiteral("Gr\uFFFD"));
    EXPECT_TRUE(lines[1].startsWith(QChar(0xFFFD))) << lines[1].toStdString();
    EXPECT_EQ(collector.text(), QStringLiteral("Grüße"));
}

TEST(Shell, StreamsInterleavedOutputOnAnotherThread)
{
    std::mutex lock;
    std::vector<QString> lines;
    std::vector<QThread*> threads;
    // The sleeps make each write arrive as its own chunk; the output shows stdout and stderr
    // merged in arrival order.
    const Shell::Result result =
        runShell(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("echo out; sleep 0.1; echo err >&2; sleep 0.1; echo last")},
                 std::nullopt, [&](const QString& line) {
                     std::lock_guard guard(lock);
                     lines.push_back(line);
                     threads.push_back(QThread::currentThread());
                 });
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.output, QStringLiteral("out\nerr\nlast\n"));
    std::lock_guard guard(lock);
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("out"), QStringLiteral("err"), QStringLiteral("last")}));
    // Every callback must have run off the test's thread.
    for (QThread* thread : threads)
        EXPECT_NE(thread, QThread::currentThread());
}

TEST(Shell, ExitStatusWithoutOutput)
{
    const Shell::Result result = runShell(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    EXPECT_EQ(result.exitStatus, 3);
    // A child that prints nothing yields an empty string, not a blank line.
    EXPECT_EQ(result.output, QString());
}

TEST(Shell, ArgumentsReachTheProgramUnchanged)
{
    // Spaces, quotes and $(...) would change meaning under a shell, so getting them back shows the
    // program runs directly. The trailing empty argument adds the final "|".
    const QString tricky = QStringLiteral("a b'c\"$(echo no)");
    const Shell::Result result =
        runShell(QStringLiteral("/usr/bin/printf"), {QStringLiteral("%s|"), tricky, QStringLiteral("")});
    EXPECT_EQ(result.output, tricky + QStringLiteral("||"));
}

TEST(Shell, ProgramThatCannotStartGivesMinusOneAndOneReport)
{
    std::mutex lock;
    std::vector<ErrorReporter::Call> calls;
    // Records every report. It is reset right after the run, so later tests are not affected.
    ErrorReporter::setObserverForTesting([&](const ErrorReporter::Call& call) {
        std::lock_guard guard(lock);
        calls.push_back(call);
    });
    LineLog log;
    const Shell::Result result =
        runShell(QStringLiteral("/nonexistent/pellvesk-no-such-program"), {}, std::nullopt, log.callback());
    ErrorReporter::setObserverForTesting({});

    // A failed start gives -1 and no callback lines, and its output holds the description of the
    // one reported error.
    EXPECT_EQ(result.exitStatus, -1);
    EXPECT_FALSE(result.output.isEmpty());
    EXPECT_TRUE(log.take().empty());
    std::lock_guard guard(lock);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, QStringLiteral("Programm starten"));
    EXPECT_EQ(calls[0].file, QStringLiteral("PellVesk/Setup"));
    EXPECT_EQ(calls[0].line, 231);
    EXPECT_EQ(calls[0].function, QStringLiteral("run(_:_:environment:onLine:)"));
    EXPECT_EQ(calls[0].error.description, result.output);
}

TEST(Shell, EnvironmentIsInheritedReplacedOrEmpty)
{
    // Set in this process so that inheritance by the child can be seen; it is removed at the end.
    qputenv("PV_SHELL_TEST_MARK", "inherited");
    const Shell::Result inherited = runShell(QStringLiteral("/usr/bin/env"), {});
    EXPECT_TRUE(inherited.output.contains(QStringLiteral("PV_SHELL_TEST_MARK=inherited\n")));

    const Shell::Result replaced = runShell(QStringLiteral("/usr/bin/env"), {},
                                            Shell::Environment{{QStringLiteral("ONLY"), QStringLiteral("this")}});
    EXPECT_EQ(replaced.output, QStringLiteral("ONLY=this\n"));

    // An empty Environment differs from nullopt: the child gets no variables, so env prints
    // nothing and still succeeds.
    const Shell::Result empty = runShell(QStringLiteral("/usr/bin/env"), {}, Shell::Environment{});
    EXPECT_EQ(empty.exitStatus, 0);
    EXPECT_EQ(empty.output, QString());
    qunsetenv("PV_SHELL_TEST_MARK");
}

TEST(Shell, LargeOutputDoesNotHang)
{
    // Far more than a pipe holds, on both streams.
    const Shell::Result result =
        runShell(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("i=0; while [ $i -lt 20000 ]; do echo line-$i; echo err-$i >&2; i=$((i+1)); done")});
    EXPECT_EQ(result.exitStatus, 0);
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 40000);
    EXPECT_EQ(lines.last(), QStringLiteral("err-19999"));
}

TEST(Shell, ManyRunsAtOnce)
{
    // All eight tasks start before any is awaited, so the processes overlap. Each prints and exits
    // with its own index, which shows the results are not mixed up.
    std::vector<QCoro::Task<Shell::Result>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(
            Shell::run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo %1; exit %1").arg(i)}));
    for (int i = 0; i < 8; ++i) {
        const Shell::Result result = QCoro::waitFor(tasks[i]);
        EXPECT_EQ(result.exitStatus, i);
        EXPECT_EQ(result.output, QStringLiteral("%1\n").arg(i));
    }
}

}  // namespace
