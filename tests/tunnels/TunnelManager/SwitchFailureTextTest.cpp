/*
 * Checks SwitchFailureText::banner, which turns the text returned for a failed tunnel switch into
 * a German banner. The banner has a headline naming the tunnel and the direction, then a hint when
 * a known cause is recognised, then the last lines of the answer that say something. A
 * parameterised suite runs wg-quick-style transcripts through banner and compares the whole
 * string. A separate test checks the caps on line count and line length. Going by the
 * expectations, "[#]" echo lines and blank lines never reach the banner, and neither do the lines
 * of a kernel-module fallback that went on to work.
 */
#include "SwitchFailureText.h"

#include <gtest/gtest.h>

namespace {

using Direction = SwitchFailureText::Direction;

// What wg-quick printed on Debian 12 for a tunnel with AllowedIPs = 0.0.0.0/0, ::/0
// on a machine with wireguard-go and without iptables or nftables.
const char* const fullRouteWithoutFirewall =
    "[#] ip link add lenatun type wireguard\n"
    "Error: Unknown device type.\n"
    "[!] Missing WireGuard kernel module. Falling back to slow userspace implementation.\n"
    "[#] wireguard-go lenatun\n"
    "┌──────────────────────────────────────────────────────┐\n"
    "│                                                      │\n"
    "│   Running wireguard-go is not required because this  │\n"
    "│   kernel has first class support for WireGuard. For  │\n"
    "│   information on installing the kernel module,       │\n"
    "│   please visit:                                      │\n"
    "│         https://www.wireguard.com/install/           │\n"
    "│                                                      │\n"
    "└──────────────────────────────────────────────────────┘\n"
    "[#] wg setconf lenatun /dev/fd/63\n"
    "[#] ip -4 address add 10.66.0.2/32 dev lenatun\n"
    "[#] ip -6 address add fd66::2/128 dev lenatun\n"
    "[#] ip link set mtu 1380 up dev lenatun\n"
    "[#] resolvconf -a lenatun -m 0 -x\n"
    "[#] wg set lenatun fwmark 51820\n"
    "[#] ip -6 route add ::/0 dev lenatun table 51820\n"
    "[#] ip -6 rule add not fwmark 51820 table 51820\n"
    "[#] ip -6 rule add table main suppress_prefixlength 0\n"
    "[#] ip6tables-restore -n\n"
    "/usr/bin/wg-quick: line 295: ip6tables-restore: command not found\n"
    "[#] ip -6 rule delete table 51820\n"
    "[#] ip -6 rule delete table main suppress_prefixlength 0\n"
    "[#] ip link delete dev lenatun\n"
    "[#] resolvconf -d lenatun -f\n";

// The kernel has no WireGuard module here: ip refuses, wg-quick falls back
// to wireguard-go, which draws its box; then the tunnel's own steps follow.
const char* const fallbackThatWorked =
    "[#] ip link add lenatun type wireguard\n"
    "Error: Unknown device type.\n"
    "[!] Missing WireGuard kernel module. Falling back to slow userspace implementation.\n"
    "[#] wireguard-go lenatun\n"
    "┌──────────────────────────────────────────────────────┐\n"
    "│   Running wireguard-go is not required because this  │\n"
    "│         https://www.wireguard.com/install/           │\n"
    "└──────────────────────────────────────────────────────┘\n"
    "[#] wg setconf lenatun /dev/fd/63\n";

// Debian 12's wg-quick for a tunnel with a DNS line on a machine without resolvconf.
const char* const dnsWithoutResolvconf =
    "[#] ip -4 address add 10.66.0.2/32 dev lenatun\n"
    "[#] ip link set mtu 1420 up dev lenatun\n"
    "[#] resolvconf -a lenatun -m 0 -x\n"
    "/usr/bin/wg-quick: line 32: resolvconf: command not found\n"
    "[#] ip link delete dev lenatun\n";

// Expected hint for a missing resolvconf. Both wg-quick's bash wording "resolvconf: command not
// found" and dash's "sh: 1: resolvconf: not found" must map to this same text.
const QString resolvconfHint = QStringLiteral(
    "Der Tunnel hat einen DNS-Eintrag, und den gibt wg-quick an resolvconf weiter – resolvconf fehlt hier. Der "
    "Einrichtungsassistent installiert es: „Einrichtung …“ im Menü, Schritt „WireGuard“.");

// Builds the expected hint for a missing firewall tool, with the program named by the failed line
// placed between the German quotes. For example, the full-route transcript gives
// "ip6tables-restore", and both the bash and dash wordings for nft give "nft".
const QString firewallHint(const char* program)
{
    return QStringLiteral(
               "Der Tunnel leitet allen Verkehr um (0.0.0.0/0 oder ::/0 unter „Erlaubte Netze“) und "
               "braucht dafür nftables oder iptables; hier fehlt „")
           + QString::fromUtf8(program)
           + QStringLiteral(
               "“. Der Einrichtungsassistent installiert es: „Einrichtung …“ im Menü, Schritt "
               "„WireGuard“.");
}

// One transcript case. name becomes the test's suffix through the name generator at the end of the
// instantiation, so it must be a valid gtest identifier. direction selects the headline, answer is
// the raw text, and banner is the whole expected result joined with "\n".
struct Case {
    const char* name;
    Direction direction;
    QString answer;
    QString banner;
};

// Empty fixture whose only job is to carry Case as the test parameter.
class Banner : public ::testing::TestWithParam<Case> {};

// The tunnel name is fixed to "lenatun", the name used in every transcript, so the expected
// headline is always exactly on or off.
TEST_P(Banner, NamesTheTunnelLeadsInGermanAndKeepsTheLastLinesThatSaySomething)
{
    const Case& c = GetParam();
    EXPECT_EQ(SwitchFailureText::banner(QStringLiteral("lenatun"), c.direction, c.answer), c.banner);
}

// Headlines for each direction with the tunnel name in German quotes. Every expected banner starts
// with one of them, and an answer with nothing worth keeping ("nothing", "onlyEchoesAndBlanks")
// yields the headline alone.
const QString on = QStringLiteral("„lenatun“ ließ sich nicht einschalten.");
const QString off = QStringLiteral("„lenatun“ ließ sich nicht ausschalten.");

// A hint always sits right after the headline, and the raw line it was drawn from follows it.
// "File exists" names a network after an "ip route add" step, names an address after an "address
// add" step, and names nothing after a rule step. CRLF line ends ("configurationError") come back
// as plain "\n". Without a hint, the last three meaningful lines are kept: in "noPermission" the
// RTNETLINK line falls off the front because three later lines follow it. A firewall tool that
// runs but fails gets no missing-tool hint.
INSTANTIATE_TEST_SUITE_P(
    WgQuickTranscripts, Banner,
    ::testing::Values(
        Case{"fullRouteWithoutIp6tables", Direction::on, QString::fromUtf8(fullRouteWithoutFirewall),
             on + "\n" + firewallHint("ip6tables-restore")
                 + "\n/usr/bin/wg-quick: line 295: ip6tables-restore: command not found"},
        Case{"iptablesMissing", Direction::on,
             QStringLiteral("[#] ip -4 route add 0.0.0.0/0 dev lenatun table 51820\n"
                            "[#] iptables-restore -n\n"
                            "/usr/bin/wg-quick: line 295: iptables-restore: command not found\n"
                            "[#] ip link delete dev lenatun\n"),
             on + "\n" + firewallHint("iptables-restore")
                 + "\n/usr/bin/wg-quick: line 295: iptables-restore: command not found"},
        Case{"nftMissing", Direction::on,
             QStringLiteral("[#] nft -f /dev/fd/63\n/usr/bin/wg-quick: line 282: nft: command not found\n"),
             on + "\n" + firewallHint("nft") + "\n/usr/bin/wg-quick: line 282: nft: command not found"},
        Case{"dashSaysNotFound", Direction::on, QStringLiteral("sh: 1: nft: not found\n"),
             on + "\n" + firewallHint("nft") + "\nsh: 1: nft: not found"},
        Case{"noPermission", Direction::on,
             QStringLiteral(
                 "[#] ip link add lenatun type wireguard\n"
                 "RTNETLINK answers: Operation not permitted\n"
                 "[!] Missing WireGuard kernel module. Falling back to slow userspace implementation.\n"
                 "[#] wireguard-go lenatun\n"
                 "ERROR: (lenatun) 2026/12/16 04:02:11 Failed to create TUN device: no such file or directory\n"
                 "[#] ip link delete dev lenatun\n"
                 "Cannot find device \"lenatun\"\n"),
             on
                 + "\n[!] Missing WireGuard kernel module. Falling back to slow userspace implementation."
                   "\nERROR: (lenatun) 2026/12/16 04:02:11 Failed to create TUN device: no such file or directory"
                   "\nCannot find device \"lenatun\""},
        Case{"configurationError", Direction::on,
             QStringLiteral("Line unrecognized: `Adress=10.0.0.2/32'\r\nConfiguration parsing error\r\n"),
             on + "\nLine unrecognized: `Adress=10.0.0.2/32'\nConfiguration parsing error"},
        Case{"downOfATunnelThatIsNotUp", Direction::off,
             QStringLiteral("wg-quick: `lenatun' is not a WireGuard interface\n"),
             off + "\nwg-quick: `lenatun' is not a WireGuard interface"},
        Case{"onlyEchoesAndBlanks", Direction::off, QStringLiteral("[#] ip link delete dev lenatun\n\n   \n"), off},
        Case{"nothing", Direction::on, QString(), on},
        Case{"helperUnreachable", Direction::on,
             QStringLiteral("Helper nicht erreichbar. Bitte installiere den Helper neu."),
             on + "\nHelper nicht erreichbar. Bitte installiere den Helper neu."},
        Case{"dnsWithoutResolvconf", Direction::on,
             QString::fromUtf8(fallbackThatWorked) + QString::fromUtf8(dnsWithoutResolvconf),
             on + "\n" + resolvconfHint + "\n/usr/bin/wg-quick: line 32: resolvconf: command not found"},
        Case{"dashSaysResolvconfNotFound", Direction::on,
             QStringLiteral("[#] resolvconf -a lenatun -m 0 -x\nsh: 1: resolvconf: not found\n"),
             on + "\n" + resolvconfHint + "\nsh: 1: resolvconf: not found"},
        // A second tunnel for a network that another one routes already.
        Case{"networkRoutedAlready", Direction::on,
             QString::fromUtf8(fallbackThatWorked)
                 + QStringLiteral("[#] ip -4 address add 10.97.0.2/24 dev lenatun\n"
                                  "[#] ip link set mtu 65456 up dev lenatun\n"
                                  "[#] ip -4 route add 10.98.0.0/24 dev lenatun\n"
                                  "RTNETLINK answers: File exists\n"
                                  "[#] ip link delete dev lenatun\n"),
             on
                 + "\nDas Netz „10.98.0.0/24“ aus „Erlaubte Netze“ leitet schon ein anderer Tunnel oder eine andere "
                   "Schnittstelle. Schalte den anderen Tunnel zuerst aus.\nRTNETLINK answers: File exists"},
        Case{"ipv6NetworkRoutedAlready", Direction::on,
             QStringLiteral("[#] ip -6 route add fd98::/64 dev lenatun\nRTNETLINK answers: File exists\n"),
             on
                 + "\nDas Netz „fd98::/64“ aus „Erlaubte Netze“ leitet schon ein anderer Tunnel oder eine andere "
                   "Schnittstelle. Schalte den anderen Tunnel zuerst aus.\nRTNETLINK answers: File exists"},
        // One address twice in the tunnel: older ip says "File exists", newer its own words.
        Case{"addressTwiceOldWords", Direction::on,
             QStringLiteral("[#] ip -4 address add 10.99.0.2/24 dev lenatun\n"
                            "[#] ip -4 address add 10.99.0.2/24 dev lenatun\n"
                            "RTNETLINK answers: File exists\n"),
             on
                 + "\nDie Adresse „10.99.0.2/24“ hat dieser Tunnel schon: sie steht unter „Eigene Adresse“ mehr als "
                   "einmal.\nRTNETLINK answers: File exists"},
        Case{"addressTwiceNewWords", Direction::on,
             QString::fromUtf8(fallbackThatWorked)
                 + QStringLiteral("[#] ip -6 address add fd99::2/64 dev lenatun\n"
                                  "[#] ip -6 address add fd99::2/64 dev lenatun\n"
                                  "Error: ipv6: address already assigned.\n"
                                  "[#] ip link delete dev lenatun\n"),
             on
                 + "\nDie Adresse „fd99::2/64“ hat dieser Tunnel schon: sie steht unter „Eigene Adresse“ mehr als "
                   "einmal.\nError: ipv6: address already assigned."},
        // "File exists" after another step names nothing.
        Case{"ruleExists", Direction::on,
             QStringLiteral("[#] ip -4 rule add not fwmark 51820 table 51820\nRTNETLINK answers: File exists\n"),
             on + "\nRTNETLINK answers: File exists"},
        // After a fallback that worked, its lines are not the reason.
        Case{"failureAfterAFallbackThatWorked", Direction::on,
             QString::fromUtf8(fallbackThatWorked)
                 + QStringLiteral("Unable to modify interface: Invalid argument\n[#] ip link delete dev lenatun\n"),
             on + "\nUnable to modify interface: Invalid argument"},
        // A fallback that did not work: its lines are the reason.
        Case{"fallbackThatFailed", Direction::on,
             QStringLiteral("[#] ip link add lenatun type wireguard\n"
                            "Error: Unknown device type.\n"
                            "[!] Missing WireGuard kernel module. Falling back to slow userspace implementation.\n"
                            "[#] wireguard-go lenatun\n"
                            "ERROR: (lenatun) Failed to create TUN device: no such file or directory\n"
                            "[#] ip link delete dev lenatun\n"),
             on
                 + "\nError: Unknown device type."
                   "\n[!] Missing WireGuard kernel module. Falling back to slow userspace implementation."
                   "\nERROR: (lenatun) Failed to create TUN device: no such file or directory"},
        // A firewall program that is there but fails is no missing tool.
        Case{"firewallThatFails", Direction::on,
             QStringLiteral("[#] iptables-restore -n\niptables-restore v1.8.9 (nf_tables): line 3 failed\n"),
             on + "\niptables-restore v1.8.9 (nf_tables): line 3 failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SwitchFailureText, KeepsAtMostThreeLinesAndShortensAnEndlessOne)
{
    QString answer;
    for (int i = 1; i <= 30; ++i)
        answer += QStringLiteral("line %1\n").arg(i);
    // The long line has no trailing newline, so the last line still counts even without a line
    // end.
    answer += QString(100000, QLatin1Char('x')) + QStringLiteral("END");
    // Index 0 of the split is the headline, so a size of 4 means exactly three kept lines.
    const QStringList banner = SwitchFailureText::banner(QStringLiteral("t"), Direction::on, answer).split('\n');
    ASSERT_EQ(banner.size(), 4);
    EXPECT_EQ(banner[1], QStringLiteral("line 29"));
    EXPECT_EQ(banner[2], QStringLiteral("line 30"));
    EXPECT_LE(banner[3].size(), SwitchFailureText::longestLine);
    EXPECT_TRUE(banner[3].endsWith(QStringLiteral("xEND")));
    EXPECT_TRUE(banner[3].contains(QStringLiteral("…")));
}

}  // namespace
