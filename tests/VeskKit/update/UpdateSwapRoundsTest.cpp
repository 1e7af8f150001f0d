#include "EventLoopWait.h"
#include "update/SwapScript.h"
#include "update/UpdateWorkFolder.h"
#include "UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

bool writeProgram(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The steps of a swap at which the script is held while the program is
// started from the install, as a second click on the menu entry, the login
// autostart or a second session would; the names the wrappers read.
const char* const steps[] = {
    "copying",            // the staging folder holds part of the copy
    "before-sync",        // the copy is whole, not yet on the disk
    "before-exchange",    // the copy is on the disk
    "after-exchange",     // the install is the new version, the previous one beside it
    "removing-previous",  // the previous version is half removed
    "before-work",        // the program was started, the work folder still stands
};

// Real swap scripts on an install in a temporary folder, with wrappers for
// cp, sync and rm on the PATH (and for the release's exchange tool) that hold
// the script at a step until the test lets it go on.
class UpdateSwapRounds : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(wrappers()));
        const QByteArray dir = QFile::encodeName(temp.path());
        // Waits for the go file, a minute at most.
        hold = "  : > '" + dir + "/stopped'\n  n=0\n  while [ ! -e '" + dir
               + "/go' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\n";
        readStop = "stop=$(cat '" + dir + "/stop-at' 2>/dev/null)\n";
        const QByteArray prefix = QFile::encodeName(SwapScript::stagingPrefix(installFolder()));
        const auto real = [](const char* tool) {
            return QFile::encodeName(QStandardPaths::findExecutable(QString::fromLatin1(tool)));
        };
        ASSERT_FALSE(real("cp").isEmpty());
        ASSERT_TRUE(writeProgram(wrappers() + QStringLiteral("/cp"),
                                 "#!/bin/sh\n" + readStop + "for last; do :; done\ncase \"$last\" in\n  '" + prefix
                                     + "'*) if [ \"$stop\" = copying ]; then\n    mkdir -p \"$last/bin\" && : > "
                                       "\"$last/bin/pellvesk\"\n"
                                     + hold + "  fi ;;\nesac\nexec '" + real("cp") + "' \"$@\"\n"));
        ASSERT_TRUE(writeProgram(wrappers() + QStringLiteral("/sync"),
                                 "#!/bin/sh\n" + readStop + "if [ \"$stop\" = before-sync ]; then\n" + hold
                                     + "fi\nexec '" + real("sync") + "' \"$@\"\n"));
        ASSERT_TRUE(writeProgram(wrappers() + QStringLiteral("/rm"),
                                 "#!/bin/sh\n" + readStop + "for last; do :; done\ncase \"$last\" in\n  '" + prefix
                                     + "'*) if [ \"$stop\" = removing-previous ]; then\n    '" + real("rm")
                                     + "' -rf -- \"$last/share\"\n" + hold + "  fi ;;\n  '"
                                     + QFile::encodeName(UpdateWorkFolder::parentFolder())
                                     + "'/VeskKit-Update-*) if [ \"$stop\" = before-work ]; then\n" + hold
                                     + "  fi ;;\nesac\nexec '" + real("rm") + "' \"$@\"\n"));
        for (const char* version : {"1.3", "1.4"}) {
            const QString folder = release(QString::fromLatin1(version));
            ASSERT_TRUE(makeInstallFolder(folder, QString::fromLatin1(version), QStringLiteral("12")));
            ASSERT_TRUE(useStartProbe(folder, marker(QStringLiteral("new"))));
            ASSERT_TRUE(writeProgram(folder + QLatin1Char('/') + SwapScript::exchangeTool(),
                                     "#!/bin/sh\n" + readStop + "if [ \"$stop\" = before-exchange ]; then\n" + hold
                                         + "fi\n'" + QByteArray(PV_EXCHANGE_TOOL) + "' \"$@\" || exit $?\n"
                                         + "if [ \"$stop\" = after-exchange ]; then\n" + hold + "fi\n"));
            // Enough that the copy is no instant.
            QFile payload(folder + QStringLiteral("/libexec/pellvesk/payload"));
            ASSERT_TRUE(payload.open(QIODevice::WriteOnly));
            ASSERT_EQ(payload.write(QByteArray(4 * 1024 * 1024, version[2])), 4 * 1024 * 1024);
            payload.close();
            snapshots.append(folderSnapshot(folder));
        }
        QProcess ended;
        ended.start(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(ended.waitForStarted());
        endedPid = QString::number(ended.processId());
        ASSERT_TRUE(ended.waitForFinished());
    }

    QString wrappers() const { return temp.path() + QStringLiteral("/wrappers"); }
    QString release(const QString& version) const { return temp.path() + QStringLiteral("/release-") + version; }
    QString marker(const QString& which) const { return temp.path() + QStringLiteral("/started-") + which; }
    QString program() const { return installFolder() + QStringLiteral("/bin/pellvesk"); }

    void resetRound()
    {
        for (const QString& name : {QStringLiteral("stop-at"), QStringLiteral("stopped"), QStringLiteral("go"),
                                    QStringLiteral("started-old"), QStringLiteral("started-new")})
            QFile::remove(temp.path() + QLatin1Char('/') + name);
        UpdateWorkFolder::removeTree(installFolder());
        ASSERT_TRUE(makeInstallFolder(installFolder(), QStringLiteral("1.2"), QStringLiteral("10")));
        ASSERT_TRUE(useStartProbe(installFolder(), marker(QStringLiteral("old"))));
    }

    void stopAt(const char* step)
    {
        QFile stop(temp.path() + QStringLiteral("/stop-at"));
        ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
        stop.write(QByteArray(step) + '\n');
    }

    // A work folder as the updater makes it, with the release and the script;
    // the script started on it, as the updater starts it.
    std::unique_ptr<QProcess> startSwap(const QString& version)
    {
        const QString work = UpdateWorkFolder::create();
        const QString fresh = work + QStringLiteral("/neu/PellVesk");
        QDir().mkpath(work + QStringLiteral("/neu"));
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral("--"), release(version), fresh});
        EXPECT_TRUE(copy.waitForFinished(60000) && copy.exitCode() == 0);
        const QString script = work + QLatin1Char('/') + SwapScript::fileName();
        QFile text(script);
        EXPECT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(SwapScript::text(QStringLiteral("PELL"), version).toUtf8());
        text.close();
        auto shell = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           wrappers() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        shell->setProcessEnvironment(environment);
        shell->start(QStringLiteral("/bin/sh"),
                     {script, endedPid, installFolder(), fresh, SwapScript::stagingPrefix(installFolder()), work});
        EXPECT_TRUE(shell->waitForStarted());
        return shell;
    }

    // The program started from the install, as a user would; whether it
    // started and reported itself.
    bool startProgram(const QString& expect)
    {
        QFile::remove(marker(QStringLiteral("old")));
        QFile::remove(marker(QStringLiteral("new")));
        QProcess start;
        start.start(program(), {});
        if (!start.waitForFinished(30000) || start.exitStatus() != QProcess::NormalExit || start.exitCode() != 0) {
            ADD_FAILURE() << "the start failed: " << start.readAllStandardError().toStdString();
            return false;
        }
        const QByteArray said = readFile(marker(expect)).trimmed();
        EXPECT_EQ(said, "started " + QFile::encodeName(program()));
        return said == "started " + QFile::encodeName(program());
    }

    // Exactly one whole release in place, nothing of a swap beside it or in
    // the cache, and the next start works.
    void expectOneWholeRelease(const QList<QMap<QString, QByteArray>>& allowed)
    {
        const QMap<QString, QByteArray> installed = folderSnapshot(installFolder());
        EXPECT_TRUE(allowed.contains(installed)) << "the install is none of the releases";
        const QStringList besides =
            QDir(QFileInfo(installFolder()).path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .filter(QStringLiteral(".PellVesk"));
        EXPECT_TRUE(besides.isEmpty()) << "left beside the install: " << besides.join(u' ').toStdString();
        EXPECT_TRUE(workFoldersNow().isEmpty()) << workFoldersNow().join(u' ').toStdString();
        EXPECT_TRUE(startProgram(QStringLiteral("new")));
    }

    QByteArray hold;
    QByteArray readStop;
    QString endedPid;
    QList<QMap<QString, QByteArray>> snapshots;
};

}  // namespace

TEST_F(UpdateSwapRounds, AStartDuringAnyStepLeavesTheSwapAlone)
{
    for (int round = 0; round < 3; ++round) {
        for (const char* step : steps) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ", held " << step);
            resetRound();
            stopAt(step);
            const std::unique_ptr<QProcess> swap = startSwap(QStringLiteral("1.3"));
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(temp.path() + QStringLiteral("/stopped")); }, 60000));
            // Which version answers depends on the step; that one answers does not.
            EXPECT_TRUE(QFileInfo(program()).isExecutable());
            QProcess start;
            start.start(program(), {});
            ASSERT_TRUE(start.waitForFinished(30000));
            EXPECT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();

            QFile go(temp.path() + QStringLiteral("/go"));
            ASSERT_TRUE(go.open(QIODevice::WriteOnly));
            go.close();
            ASSERT_TRUE(swap->waitForFinished(60000));
            EXPECT_EQ(swap->exitCode(), 0);
            // The script starts the new version last.
            ASSERT_TRUE(waitUntil([&] { return workFoldersNow().isEmpty(); }, 30000));
            QFile::remove(temp.path() + QStringLiteral("/stop-at"));
            expectOneWholeRelease({snapshots.at(0)});
        }
    }
}

TEST_F(UpdateSwapRounds, TwoSwapsAtOnceLeaveOneWholeRelease)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        resetRound();
        std::vector<std::unique_ptr<QProcess>> swaps;
        swaps.push_back(startSwap(QStringLiteral("1.3")));
        swaps.push_back(startSwap(QStringLiteral("1.4")));
        for (const auto& swap : swaps) {
            ASSERT_TRUE(swap->waitForFinished(60000));
            EXPECT_EQ(swap->exitCode(), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return workFoldersNow().isEmpty(); }, 30000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker(QStringLiteral("new"))); }, 30000));
        expectOneWholeRelease(snapshots);
    }
}
