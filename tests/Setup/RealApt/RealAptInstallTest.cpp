#include "PrivateSystemPlaces.h"
#include "SetupModel.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// apt changes /usr, /var and /etc: here it changes private layers over them,
// and the machine's own packages stay as they are. The network is the
// machine's, for the package mirror.
const bool inPrivatePlaces = [] {
    PrivateSystemPlaces::Plan plan;
    plan.layered = {"/etc", "/usr", "/var"};
    plan.ownNetwork = false;
    return PrivateSystemPlaces::enter(plan);
}();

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

// Downloads from the package mirror, so it runs only when asked for: PV_REAL_APT=1.
TEST(RealApt, EngineFetchesTheListsAndInstallsWhatIsMissing)
{
    if (qgetenv("PV_REAL_APT") != "1")
        GTEST_SKIP() << "set PV_REAL_APT=1 to install wireguard-go and nftables for real (in private layers)";
    if (!inPrivatePlaces)
        GTEST_SKIP() << "runs only in places of its own: " << PrivateSystemPlaces::failure();
    if (!QFile::exists(QStringLiteral("/usr/bin/apt-get")) || !QFile::exists(QStringLiteral("/usr/bin/wg-quick")))
        GTEST_SKIP() << "needs apt-get and wireguard-tools";

    // A machine without wireguard-go and without any firewall tool, as a fresh desktop may be.
    ASSERT_EQ(apt({QStringLiteral("remove"), QStringLiteral("-y"), QStringLiteral("wireguard-go"),
                   QStringLiteral("nftables"), QStringLiteral("iptables")}),
              0);
    // Lists that serve nothing: only the engine's own update can find the packages.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("rm -rf /var/lib/apt/lists/*")}),
              0);
    ASSERT_FALSE(QFile::exists(kWireguardGo));

    SetupModel model;
    ASSERT_FALSE(model.status().wireguardGoInstalled);
    ASSERT_FALSE(model.status().firewallToolInstalled);
    QObject::connect(&model, &SetupModel::activityChanged, &model, [&model] {
        if (!model.activity().isEmpty())
            std::printf("activity: %s\n", qPrintable(model.activity()));
    });
    QObject::connect(&model, &SetupModel::phaseChanged, &model, [&model] {
        std::printf("phase: %d %s\n", static_cast<int>(model.phase().kind()), qPrintable(model.phase().message()));
    });
    model.startInstallation();
    EXPECT_EQ(model.phase(), SetupModel::Phase::installingWireGuard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.phase().isBusy(); }, 600000));

    EXPECT_EQ(model.phase(), SetupModel::Phase::idle()) << model.phase().message().toStdString();
    EXPECT_TRUE(model.status().toolsPresent());
    EXPECT_TRUE(QFile::exists(kWireguardGo));
    EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/sbin/nft")));
    EXPECT_FALSE(model.hasInstallTask());
}

}  // namespace
