#include "DependencyStatus.h"
#include "PrivateSystemPlaces.h"
#include "SwitchFailureText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

// The real wg-quick, run as the helper runs it (bash, the helper's PATH), in
// a machine of its own: mount, PID and network namespaces, its own /run and
// /tmp, and private layers over /etc, /usr/local, /usr/sbin and /usr/bin, so
// that a resolvconf can be taken away or put in without the machine seeing
// it. No tunnel is ever up in the machine's own network namespace, and its
// resolver setup is never touched: the resolvconf here is a stand-in that only
// writes down how it was called.
namespace {

PrivateSystemPlaces::Plan privatePlan()
{
    PrivateSystemPlaces::Plan plan;
    plan.layered = {"/etc", "/usr/local", "/usr/sbin", "/usr/bin"};
    return plan;
}

const bool inPrivatePlaces = PrivateSystemPlaces::enter(privatePlan());

const QString kWgQuick = QStringLiteral("/usr/bin/wg-quick");
// What the helper gives wg-quick (helper/WgQuickRunner.cpp).
const QString kHelperPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/sbin:/usr/sbin");
// Every place a resolvconf of any provider may be reached at here (/sbin and
// /bin lead into /usr on Debian 12).
const QStringList kResolvconfPlaces = {QStringLiteral("/usr/sbin/resolvconf"), QStringLiteral("/usr/bin/resolvconf")};
const QString kCalls = QStringLiteral("/run/pv-resolvconf-calls");
const QString kHandedIn = QStringLiteral("/run/pv-resolvconf-input");

struct Outcome {
    int status = -1;
    QString output;
};

Outcome run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), kHelperPath);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    Outcome result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool interfaceExists(const QString& name)
{
    return run(QStringLiteral("/usr/sbin/ip"), {QStringLiteral("link"), QStringLiteral("show"), name}).status == 0;
}

class WgQuickAnswers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inPrivatePlaces)
            GTEST_SKIP() << "runs only as root, in places of its own: " << PrivateSystemPlaces::failure();
        if (!QFile::exists(kWgQuick) || !QFile::exists(QStringLiteral("/usr/bin/wg")))
            GTEST_SKIP() << "needs wireguard-tools (scripts/bootstrap installs it)";
        if (::access("/dev/net/tun", F_OK) != 0)
            GTEST_SKIP() << "needs /dev/net/tun for wireguard-go";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("/run/wireguard")));
        run(QStringLiteral("/usr/sbin/ip"),
            {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
        // No resolvconf of any provider: only in the private layers.
        for (const QString& place : kResolvconfPlaces) {
            if (QFileInfo(place).exists() || QFileInfo(place).isSymLink()) {
                ASSERT_TRUE(QFile::remove(place)) << place.toStdString();
            }
        }
        QFile::remove(kCalls);
        QFile::remove(kHandedIn);
    }

    void TearDown() override
    {
        for (const QString& config : m_up)
            run(QStringLiteral("/bin/bash"), {kWgQuick, QStringLiteral("down"), config});
        QFile::remove(QStringLiteral("/usr/sbin/resolvconf"));
    }

    static QString key(const QStringList& arguments, const QByteArray& input = {})
    {
        return firstLine(run(QStringLiteral("/usr/bin/wg"), arguments, input).output);
    }

    // A tunnel whose peer is never reached: bringing it up sends nothing.
    QString writeConfig(const QString& name, const QString& address, const QString& allowedIPs, const QString& dns = {})
    {
        const QString privateKey = key({QStringLiteral("genkey")});
        const QString peerKey = key({QStringLiteral("pubkey")}, key({QStringLiteral("genkey")}).toUtf8() + '\n');
        EXPECT_EQ(privateKey.size(), 44);
        EXPECT_EQ(peerKey.size(), 44);
        QString text = QStringLiteral("[Interface]\nPrivateKey = ") + privateKey + QStringLiteral("\nAddress = ")
                       + address + QLatin1Char('\n');
        if (!dns.isEmpty())
            text += QStringLiteral("DNS = ") + dns + QLatin1Char('\n');
        text += QStringLiteral("\n[Peer]\nPublicKey = ") + peerKey + QStringLiteral("\nAllowedIPs = ") + allowedIPs
                + QStringLiteral("\nEndpoint = 127.0.0.1:51999\n");
        const QString path = m_dir.filePath(name + QStringLiteral(".conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        EXPECT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        return path;
    }

    Outcome up(const QString& config)
    {
        const Outcome result = run(QStringLiteral("/bin/bash"), {kWgQuick, QStringLiteral("up"), config});
        if (result.status == 0)
            m_up << config;
        return result;
    }

    Outcome down(const QString& config)
    {
        m_up.removeAll(config);
        return run(QStringLiteral("/bin/bash"), {kWgQuick, QStringLiteral("down"), config});
    }

    // The stand-in resolvconf: it writes down its arguments and what it was handed.
    static void putStandInResolvconf()
    {
        QFile file(kResolvconfPlaces.first());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"$*\" >> " + kCalls.toUtf8() + "\ncase \"$1\" in -a) cat >> " + kHandedIn.toUtf8()
                   + " ;; esac\nexit 0\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther));
    }

    static QString contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static QString on(const QString& name) { return SwitchFailureText::lead(name, SwitchFailureText::Direction::on); }

    // The lines of a fallback to wireguard-go that worked are never the reason.
    static void expectNoFallbackLines(const QString& banner)
    {
        EXPECT_FALSE(banner.contains(QStringLiteral("Unknown device type"))) << banner.toStdString();
        EXPECT_FALSE(banner.contains(QStringLiteral("Missing WireGuard kernel module"))) << banner.toStdString();
        EXPECT_FALSE(banner.contains(QStringLiteral("wireguard-go is not required"))) << banner.toStdString();
    }

    QTemporaryDir m_dir{QStringLiteral("/run/pv-wgquick-XXXXXX")};
    QStringList m_up;
};

}  // namespace

TEST_F(WgQuickAnswers, ATunnelWithADnsLineNeedsAResolvconf)
{
    const QString config = writeConfig(QStringLiteral("pvdns"), QStringLiteral("10.99.0.2/32"),
                                       QStringLiteral("10.99.0.0/24"), QStringLiteral("10.99.0.53"));

    // None there: the assistant sees it missing, wg-quick fails and removes
    // the interface, and the banner says what is missing and where it comes from.
    EXPECT_FALSE(DependencyStatus::detect().resolvconfInstalled);
    const Outcome failed = up(config);
    EXPECT_NE(failed.status, 0) << failed.output.toStdString();
    EXPECT_FALSE(interfaceExists(QStringLiteral("pvdns")));
    const QString banner =
        SwitchFailureText::banner(QStringLiteral("pvdns"), SwitchFailureText::Direction::on, failed.output);
    const QStringList lines = banner.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << banner.toStdString();
    EXPECT_EQ(lines[0], on(QStringLiteral("pvdns")));
    EXPECT_EQ(lines[1], SwitchFailureText::resolvconfHint());
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("resolvconf: command not found"))) << lines[2].toStdString();
    expectNoFallbackLines(banner);

    // A resolvconf there: the assistant counts it, the tunnel comes up and
    // hands its DNS server over, and its down takes it back.
    ASSERT_NO_FATAL_FAILURE(putStandInResolvconf());
    EXPECT_TRUE(DependencyStatus::detect().resolvconfInstalled);
    const Outcome upped = up(config);
    ASSERT_EQ(upped.status, 0) << upped.output.toStdString();
    EXPECT_TRUE(interfaceExists(QStringLiteral("pvdns")));
    EXPECT_EQ(contents(kCalls), QStringLiteral("-a pvdns -m 0 -x\n"));
    EXPECT_TRUE(contents(kHandedIn).contains(QStringLiteral("nameserver 10.99.0.53")))
        << contents(kHandedIn).toStdString();
    const Outcome downed = down(config);
    EXPECT_EQ(downed.status, 0) << downed.output.toStdString();
    EXPECT_EQ(contents(kCalls), QStringLiteral("-a pvdns -m 0 -x\n-d pvdns -f\n"));
    EXPECT_FALSE(interfaceExists(QStringLiteral("pvdns")));
}

TEST_F(WgQuickAnswers, ANetworkThatAnotherTunnelRoutesIsNamed)
{
    const QString first =
        writeConfig(QStringLiteral("pvfirst"), QStringLiteral("10.97.1.2/24"), QStringLiteral("10.98.0.0/24"));
    const QString second =
        writeConfig(QStringLiteral("pvsecond"), QStringLiteral("10.97.2.2/24"), QStringLiteral("10.98.0.0/24"));
    const Outcome one = up(first);
    ASSERT_EQ(one.status, 0) << one.output.toStdString();

    const Outcome two = up(second);
    EXPECT_NE(two.status, 0) << two.output.toStdString();
    EXPECT_FALSE(interfaceExists(QStringLiteral("pvsecond")));
    const QString banner =
        SwitchFailureText::banner(QStringLiteral("pvsecond"), SwitchFailureText::Direction::on, two.output);
    EXPECT_EQ(banner, on(QStringLiteral("pvsecond")) + QLatin1Char('\n')
                          + SwitchFailureText::takenPlaceHint(
                              {SwitchFailureText::TakenPlace::Kind::network, QStringLiteral("10.98.0.0/24"), QString()})
                          + QStringLiteral("\nRTNETLINK answers: File exists"))
        << two.output.toStdString();
    expectNoFallbackLines(banner);
    // The first tunnel is untouched.
    EXPECT_TRUE(interfaceExists(QStringLiteral("pvfirst")));
}

// Linux gives one address to as many interfaces as asked: a second tunnel
// with the first one's address comes up. Only an address that the tunnel
// itself lists twice is refused, and named.
TEST_F(WgQuickAnswers, AnAddressTakenIsNamed)
{
    const QString first =
        writeConfig(QStringLiteral("pvaddr1"), QStringLiteral("10.95.0.2/24"), QStringLiteral("10.94.1.0/24"));
    const QString second =
        writeConfig(QStringLiteral("pvaddr2"), QStringLiteral("10.95.0.2/24"), QStringLiteral("10.94.2.0/24"));
    const Outcome one = up(first);
    ASSERT_EQ(one.status, 0) << one.output.toStdString();
    const Outcome two = up(second);
    EXPECT_EQ(two.status, 0) << two.output.toStdString();

    const QString twice = writeConfig(QStringLiteral("pvtwice"), QStringLiteral("10.93.0.2/24, 10.93.0.2/24"),
                                      QStringLiteral("10.92.0.0/24"));
    const Outcome refused = up(twice);
    EXPECT_NE(refused.status, 0) << refused.output.toStdString();
    EXPECT_FALSE(interfaceExists(QStringLiteral("pvtwice")));
    const QString banner =
        SwitchFailureText::banner(QStringLiteral("pvtwice"), SwitchFailureText::Direction::on, refused.output);
    const QStringList lines = banner.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << banner.toStdString();
    EXPECT_EQ(lines[1], SwitchFailureText::takenPlaceHint(
                            {SwitchFailureText::TakenPlace::Kind::address, QStringLiteral("10.93.0.2/24"), QString()}));
    // ip's own words, by its version: "File exists" or "Address already assigned".
    EXPECT_TRUE(lines[2].contains(QStringLiteral("File exists"))
                || lines[2].contains(QStringLiteral("already assigned"), Qt::CaseInsensitive))
        << lines[2].toStdString();
    expectNoFallbackLines(banner);
}
