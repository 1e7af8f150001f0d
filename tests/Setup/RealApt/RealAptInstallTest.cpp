#include "SetupModel.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kWireguardGo = QStringLiteral("/usr/bin/wireguard-go");

int apt(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("/usr/bin/apt-get"), arguments);
    process.waitForFinished(300000);
    std::printf("$ apt-get %s\n%s", qPrintable(arguments.join(QLatin1Char(' '))),
                process.readAllStandardOutput().constData());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Other suites need wireguard-go: put it back whatever happened.
struct RestoreWireguardGo {
    ~RestoreWireguardGo()
    {
        if (!QFile::exists(kWireguardGo))
            apt({QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("wireguard-go")});
    }
};

// Changes the machine's packages, so it runs only when asked for: PV_REAL_APT=1.
TEST(RealApt, EngineInstallsWireguardGoThroughApt)
{
    if (qgetenv("PV_REAL_APT") != "1")
        GTEST_SKIP() << "set PV_REAL_APT=1 to remove and reinstall wireguard-go for real";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to remove and install packages";
    if (!QFile::exists(QStringLiteral("/usr/bin/apt-get")) || !QFile::exists(QStringLiteral("/usr/bin/wg-quick")))
        GTEST_SKIP() << "needs apt-get and wireguard-tools";

    RestoreWireguardGo restore;
    ASSERT_EQ(apt({QStringLiteral("remove"), QStringLiteral("-y"), QStringLiteral("wireguard-go")}), 0);
    ASSERT_FALSE(QFile::exists(kWireguardGo));

    SetupModel model;
    ASSERT_FALSE(model.status().wireguardGoInstalled);
    QObject::connect(&model, &SetupModel::activityChanged, &model, [&model] {
        if (!model.activity().isEmpty())
            std::printf("activity: %s\n", qPrintable(model.activity()));
    });
    QObject::connect(&model, &SetupModel::phaseChanged, &model, [&model] {
        std::printf("phase: %d %s\n", static_cast<int>(model.phase().kind()), qPrintable(model.phase().message()));
    });
    model.startInstallation();
    EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.phase().isBusy(); }, 240000));

    EXPECT_EQ(model.phase(), SetupModel::Phase::idle()) << model.phase().message().toStdString();
    EXPECT_TRUE(model.status().wgQuickInstalled);
    EXPECT_TRUE(model.status().wireguardGoInstalled);
    EXPECT_TRUE(QFile::exists(kWireguardGo));
    EXPECT_FALSE(model.hasInstallTask());
}

}  // namespace
