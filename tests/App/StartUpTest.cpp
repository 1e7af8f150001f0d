#include "Defaults.h"
#include "ErrorReporter/ErrorReporter.h"
#include "EventLoopWait.h"
#include "MenuPanel.h"
#include "PellVeskApp.h"
#include "SetupWizard.h"
#include "TestEnv.h"
#include "support/SupportManager.h"
#include "update/UpdateManager.h"

#include <QEvent>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Holds the reporter's crash check at its first step (it asks the clock)
// until released; lets it go and puts the seams back however the test ends.
class HeldCrashCheck {
public:
    HeldCrashCheck()
    {
        ErrorReporter::setClockForTesting([this] {
            ++m_inside;
            waiting = true;
            onGuiThread = QThread::currentThread() == qApp->thread();
            while (!m_released && !onGuiThread)
                QThread::msleep(5);
            --m_inside;
            return QDateTime::currentDateTimeUtc();
        });
        ErrorReporter::setCheckObserverForTesting([this](int count) { sent = count; });
    }
    ~HeldCrashCheck()
    {
        release();
        ErrorReporter::setCheckObserverForTesting({});
        ErrorReporter::setClockForTesting({});
        while (m_inside > 0)
            QThread::msleep(5);
    }
    void release() { m_released = true; }

    std::atomic<bool> waiting = false;
    std::atomic<bool> onGuiThread = false;
    std::atomic<int> sent = -1;

private:
    std::atomic<bool> m_released = false;
    std::atomic<int> m_inside = 0;
};

// Counts the paint events the assistant's window gets.
class AssistantPaints : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == SetupWizard::window())
            ++count;
        return false;
    }
    int count = 0;
};

}  // namespace

// The start-up sequence of the real application: the updater, the support
// desk and the error reporter exist before the tunnel manager, and the reporter's crash
// check runs beside the panel, not before it.
TEST(StartUp, KitObjectsFirstAndTheCrashCheckBesideThePanel)
{
    ScopedXdgHome home;
    // Nothing of this test may reach the maker's service.
    Defaults::standard().setValue(QStringLiteral("VeskKitErrorReports"), false);
    Defaults::standard().setValue(QStringLiteral("VeskKit.updates.automatic"), false);
    HeldCrashCheck check;

    PellVeskApp app;
    ASSERT_NE(UpdateManager::shared(), nullptr);
    EXPECT_EQ(app.updates(), UpdateManager::shared());
    EXPECT_FALSE(UpdateManager::shared()->automaticChecks());
    EXPECT_TRUE(ErrorReporter::isStarted());
    EXPECT_NE(SupportManager::shared(), nullptr);
    // The tunnel manager comes with the scene, once the event loop runs.
    EXPECT_FALSE(app.isSceneInstalled());
    EXPECT_EQ(app.tunnelManager(), nullptr);

    ASSERT_TRUE(waitUntil([&] { return app.isSceneInstalled() && app.panel() && app.panel()->isVisible(); }));
    EXPECT_TRUE(check.waiting);
    EXPECT_FALSE(check.onGuiThread);
    EXPECT_EQ(check.sent, -1);  // still running
    check.release();
    EXPECT_TRUE(waitUntil([&] { return check.sent == 0; }));
}

// The first start opens the assistant at once (no helper, nothing set up):
// its first page is painted before the panel and the tray are built, and the
// scene still comes, right after it.
TEST(StartUp, TheAssistantIsPaintedBeforeTheSceneIsBuilt)
{
    ScopedXdgHome home;
    Defaults::standard().setValue(QStringLiteral("VeskKitErrorReports"), false);
    Defaults::standard().setValue(QStringLiteral("VeskKit.updates.automatic"), false);
    HeldCrashCheck check;

    AssistantPaints paints;
    qApp->installEventFilter(&paints);
    PellVeskApp app;
    bool assistantOpenAtScene = false;
    int paintsAtScene = -1;
    QObject::connect(&app, &PellVeskApp::sceneInstalled, [&] {
        assistantOpenAtScene = SetupWizard::window() && SetupWizard::window()->isVisible();
        paintsAtScene = paints.count;
    });
    ASSERT_TRUE(waitUntil([&] { return app.isSceneInstalled() && app.panel() && app.panel()->isVisible(); }));
    EXPECT_TRUE(assistantOpenAtScene);
    EXPECT_GE(paintsAtScene, 1);
}

// A library that only a later feature calls (the tokens' Secret Service, the
// updater's unpacking, hashes and signatures, Qt Network with its Kerberos
// and proxy libraries for the web exchanges) is opened when first used:
// linked, it would be loaded with all its dependencies before the first paint.
TEST(StartUp, TheProgramIsNotLinkedToTheLibrariesItOpensAtFirstUse)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"),
                  {QStringLiteral("--dynamic"), QStringLiteral(PV_BINARY_DIR "/bin/pellvesk")});
    ASSERT_TRUE(readelf.waitForFinished(30000));
    ASSERT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    ASSERT_TRUE(needed.contains(QLatin1String("Shared library: [libQt6Widgets.so"))) << needed.toStdString();
    for (const char* library :
         {"libsecret-1.so", "libarchive.so", "libcrypto.so", "libQt6Network.so", "libQCoro6Network.so"})
        EXPECT_FALSE(needed.contains(QLatin1String(library))) << library;
}

// fontconfig is read on a thread of the start's own while Qt starts and then
// builds its font database at once, so the two race: whichever comes first,
// Qt finds the same fonts and resolves the default font to the same family
// as when it reads fontconfig alone.
TEST(StartUp, FontsReadAheadGiveQtTheSameFontDatabase)
{
    const auto probe = [](const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(PV_FONT_WARMUP_PROBE), arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    };
    const QByteArray alone = probe({});
    const QList<QByteArray> parts = alone.split('\n');
    ASSERT_GE(parts.indexOf("--"), 1) << "Qt found no font at all:\n" << alone.toStdString();
    ASSERT_FALSE(parts.value(parts.indexOf("--") + 1).isEmpty()) << alone.toStdString();
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(probe({QStringLiteral("--warm-up")}), alone) << "round " << round;
}
