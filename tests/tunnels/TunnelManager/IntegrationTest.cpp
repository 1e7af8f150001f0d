/*
 * Runs the manager against the real helper server (PV_HELPER_TESTD), started as a child process.
 * SetUp writes fake wg-quick and wg scripts into a temporary root, starts the daemon and waits for
 * "Listening on" in its output. TearDown destroys the manager before stopping the daemon. One test
 * imports a configuration and switches it on, on again and off, checking the scripts' logs, the
 * copies of the configuration they were handed, the figures and the saved state. The other checks
 * the banner that explains a configuration the helper refuses.
 */
#include "ManagerFixture.h"

#include <QProcess>
#include <QTextStream>

namespace {

// The helper's own server code on a temporary socket, with wg-quick and wg
// replaced by scripts: nothing of the machine's network is touched. The fake
// interface is kernel-like (an entry in a stand-in for /sys/class/net), so its
// figures come from the fake "wg show all dump".
class RealHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        tools = m_root.path() + "/tools";
        runtime = m_root.path() + "/wireguard";
        net = m_root.path() + "/net";
        socket = m_root.path() + "/helper.sock";
        QDir().mkpath(tools);

        // %1, %2 and %3 become tools, runtime and net. Each call appends "<action> <name>" to
        // wg-quick.log and copies the configuration it was given to <action>-<name>.conf. up fails
        // with "already exists" when runtime/<name>.sock is present; otherwise it creates that
        // file and a net/<name>/uevent marking the interface as wireguard. down removes both, and
        // set -e stops the script at the first failed command.
        writeFile(tools + "/wg-quick",
                  QString::fromUtf8(R"SH(#!/bin/bash
set -e
action="$1"
conf="$2"
name="$(basename "$conf" .conf)"
cp "$conf" "%1/$action-$name.conf"
echo "$action $name" >> "%1/wg-quick.log"
case "$action" in
up)
    if [ -e "%2/$name.sock" ]; then echo "wg-quick: \`$name' already exists" >&2; exit 1; fi
    mkdir -p "%2" "%3/$name"
    : > "%2/$name.sock"
    echo DEVTYPE=wireguard > "%3/$name/uevent"
    echo "[#] ip link add $name type wireguard" >&2 ;;
down)
    rm "%2/$name.sock"
    rm -r "%3/$name" ;;
esac
)SH")
                      .arg(tools, runtime, net)
                      .toUtf8(),
                  0755);
        // The fake wg answers only "show all dump", and prints lines only while net/office exists.
        // The peer line carries the current time as its handshake, 4096 received bytes and 1024
        // sent, which the test later expects to see.
        writeFile(tools + "/wg",
                  QString::fromUtf8(R"SH(#!/bin/bash
[ "$*" = "show all dump" ] || exit 1
[ -d "%1/office" ] || exit 0
printf 'office\tPRIVATE\tPUBLIC\t51820\toff\n'
printf 'office\tcGVlcg==\t(none)\t127.0.0.1:51820\t10.44.0.0/24\t%s\t4096\t1024\toff\n' "$(date +%s)"
)SH")
                      .arg(net)
                      .toUtf8(),
                  0755);

        // Both bash paths are passed so the daemon has more than one place to find bash.
        daemon.setProgram(QStringLiteral(PV_HELPER_TESTD));
        daemon.setArguments({"--socket=" + socket, "--runtime-dir=" + runtime, "--temp-dir=" + m_root.path(),
                             "--bash=/bin/bash", "--bash=/usr/bin/bash", "--wg-quick=" + tools + "/wg-quick",
                             "--wg=" + tools + "/wg", "--sys-class-net=" + net});
        // Merged channels put the daemon's log lines on one stream, so readAll() sees "Listening
        // on" wherever it is printed.
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted()) << daemon.errorString().toStdString();
        // Output is accumulated across polls, since the line may arrive in pieces; on timeout
        // everything read so far is printed.
        ASSERT_TRUE(waitUntil([&] {
            m_log += daemon.readAll();
            return m_log.contains("Listening on");
        })) << m_log.constData();
    }

    // The manager goes first so it is gone before its helper; the daemon gets 5 s to end after
    // terminate before it is killed.
    void TearDown() override
    {
        manager.reset();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            if (!daemon.waitForFinished(5000))
                daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    // Reads a file the fake scripts write into tools.
    QString log(const QString& name) const { return QString::fromUtf8(readFile(tools + "/" + name)); }

    // Finds the row by id, or gives null when no tunnel has that id.
    const Tunnel* row(const QString& id) const
    {
        for (const Tunnel& t : manager->tunnels()) {
            if (t.id == id)
                return &t;
        }
        return nullptr;
    }

    ScopedXdgHome xdg;
    QString tools, runtime, net, socket;
    QProcess daemon;
    std::unique_ptr<TunnelManager> manager;

private:
    QTemporaryDir m_root;
    QByteArray m_log;
};

TEST_F(RealHelper, ImportSwitchOnSeeItLiveAndSwitchOff)
{
    QTemporaryDir sources;
    const QString source = sources.path() + "/office.conf";
    writeFile(source,
              "[Interface]\nPrivateKey = aGVsbG8=\nAddress = 10.44.0.2/32\nDNS = 10.44.0.1\n\n"
              "[Peer]\nPublicKey = cGVlcg==\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 10.44.0.0/24\n",
              0644);

    // chooseConfigFiles returns the prepared file, so importConfig needs no dialog; /bin/true is
    // given as the login item program.
    TunnelManager::Options o;
    o.helperSocketPath = socket;
    o.installedHelperPath = PV_HELPER_TESTD;
    o.chooseConfigFiles = [source] { return QStringList{source}; };
    o.loginItemProgram = QStringLiteral("/bin/true");
    manager = std::make_unique<TunnelManager>(o);
    // The manager's look at the helper is asynchronous, so the test waits for it before asking
    // whether the helper is installed.
    ASSERT_TRUE(waitUntil([&] { return manager->helperChecked(); }));
    ASSERT_TRUE(manager->helperInstalled());

    manager->importConfig();
    // The row's id is the imported file's base name, and its address is read from the Address
    // line.
    ASSERT_NE(row("office"), nullptr);
    EXPECT_EQ(row("office")->localAddress, QStringLiteral("10.44.0.2"));
    EXPECT_FALSE(row("office")->isActive);

    // Toggling an inactive row switches it on through the helper, which runs the fake wg-quick up.
    QCoro::waitFor(manager->toggle(*row("office")));
    EXPECT_EQ(manager->errorMessage(), std::nullopt);
    EXPECT_EQ(log("wg-quick.log"), QStringLiteral("up office\n"));
    // wg-quick was handed the configuration with the MTU line already in it.
    EXPECT_EQ(
        log("up-office.conf"),
        QStringLiteral("[Interface]\nPrivateKey = aGVsbG8=\nAddress = 10.44.0.2/32\nMTU = 1380\nDNS = 10.44.0.1\n\n"
                       "[Peer]\nPublicKey = cGVlcg==\nEndpoint = 127.0.0.1:51820\nAllowedIPs = 10.44.0.0/24\n"));
    const Tunnel up = *row("office");
    EXPECT_TRUE(up.isActive);
    EXPECT_FALSE(up.isToggling);
    // connected and the byte counts 4096 and 1024 come from the fake wg dump, which is only
    // printed while net/office exists.
    EXPECT_EQ(up.connectionStatus, ConnectionStatus::connected);
    EXPECT_EQ(up.rxBytes, 4096);
    EXPECT_EQ(up.txBytes, 1024);
    // Switching on saves the tunnel as active in the state file.
    EXPECT_EQ(readFile(xdg.dataHome() + "/PellVesk/state.json"),
              R"({"activeTunnels":["office"],"startAtLogin":false})");

    // Switching on again while it is up: wg-quick says "already exists".
    Tunnel shownDown = up;
    // A copy marked inactive makes toggle ask for up again while the interface exists. The refusal
    // leaves no banner and the row stays active, yet wg-quick.log records the second up.
    shownDown.isActive = false;
    QCoro::waitFor(manager->toggle(shownDown));
    EXPECT_EQ(manager->errorMessage(), std::nullopt);
    EXPECT_TRUE(row("office")->isActive);

    QCoro::waitFor(manager->toggle(*row("office")));
    EXPECT_EQ(manager->errorMessage(), std::nullopt);
    EXPECT_EQ(log("wg-quick.log"), QStringLiteral("up office\nup office\ndown office\n"));
    const Tunnel down = *row("office");
    EXPECT_FALSE(down.isActive);
    EXPECT_EQ(down.connectionStatus, ConnectionStatus::disconnected);
    // Once the interface is down the fake wg prints nothing, so the figures drop to 0.
    EXPECT_EQ(down.rxBytes, 0);
    EXPECT_EQ(readFile(xdg.dataHome() + "/PellVesk/state.json"), R"({"activeTunnels":[],"startAtLogin":false})");
}

// The helper's own server refuses; the banner says why, in German.
TEST_F(RealHelper, RefusedConfigurationIsExplainedInTheBanner)
{
    TunnelManager::Options o;
    o.helperSocketPath = socket;
    o.installedHelperPath = PV_HELPER_TESTD;
    o.loginItemProgram = QStringLiteral("/bin/true");
    // Written before the manager starts so it is found at start-up as an existing configuration.
    const QString path = xdg.dataHome() + "/PellVesk/configs/office.conf";
    writeFile(path, "[Interface]\nAddress = 10.44.0.2/32\nMTU = 1380\n", 0600);
    manager = std::make_unique<TunnelManager>(o);
    ASSERT_TRUE(waitUntil([&] { return manager->helperChecked(); }));
    ASSERT_NE(row("office"), nullptr);
    // Made writable for others after the start-up set it to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0622), 0);

    // The helper refuses the group- and other-writable file, so wg-quick is never run and its log
    // stays empty.
    QCoro::waitFor(manager->toggle(*row("office")));
    EXPECT_EQ(
        manager->errorMessage(),
        QStringLiteral(
            "„office“ ließ sich nicht einschalten.\nDie Konfiguration ist auch für andere Benutzer beschreibbar."));
    EXPECT_FALSE(row("office")->isActive);
    EXPECT_EQ(log("wg-quick.log"), QString());
}

}  // namespace
