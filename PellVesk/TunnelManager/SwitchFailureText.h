#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The banner of a switch that failed. wg-quick answers with its whole
// transcript (every command it ran, wireguard-go's notice box), which helps
// in the log but buries the cause in the panel: the banner names the tunnel,
// says in German what failed and keeps only the last few lines that say
// something. Where wg-quick found no firewall tool for a tunnel that takes
// every route, or no resolvconf for a tunnel with a DNS line, the banner says
// so and where to get one; where an address or network of the tunnel is
// taken already, it names it.
class SwitchFailureText {
public:
    enum class Direction { on, off };

    static constexpr int shownLines = 3;
    // A single line longer than this gives way in its middle.
    static constexpr int longestLine = 240;

    // The whole banner: the lead, then the hint or the last lines.
    static QString banner(const QString& tunnelName, Direction direction, const QString& answer);
    static QString lead(const QString& tunnelName, Direction direction);

    // The lines of the answer that say something, in order: no blank lines,
    // none of wg-quick's echoes of the commands it runs ("[#] …"), no
    // box-drawing lines, none of a fallback to wireguard-go that worked (ip's
    // complaint about the missing kernel module, wg-quick's note and
    // wireguard-go's box); each trimmed.
    static QStringList meaningfulLines(const QString& answer);
    // The firewall program the answer says is missing (nft, iptables-restore,
    // ip6tables-restore, iptables, ip6tables), and the line that says so.
    struct MissingTool {
        QString program;
        QString line;
    };
    static std::optional<MissingTool> missingFirewallTool(const QString& answer);
    static QString firewallHint(const QString& program);

    // The line that says resolvconf is missing, where the answer has one.
    static std::optional<QString> missingResolvconf(const QString& answer);
    static QString resolvconfHint();

    // An address or network that ip refused as taken ("File exists" after
    // one of wg-quick's address or route steps), and ip's line.
    struct TakenPlace {
        enum class Kind { address, network };
        Kind kind;
        QString value;
        QString line;
    };
    static std::optional<TakenPlace> takenPlace(const QString& answer);
    static QString takenPlaceHint(const TakenPlace& place);
};
