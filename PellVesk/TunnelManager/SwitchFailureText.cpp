#include "SwitchFailureText.h"

#include <QRegularExpression>

namespace {

bool isBoxDrawing(QChar c)
{
    return c.unicode() >= 0x2500 && c.unicode() <= 0x257F;
}

QString shortened(const QString& line)
{
    if (line.size() <= SwitchFailureText::longestLine)
        return line;
    const int half = (SwitchFailureText::longestLine - 1) / 2;
    return line.left(half) + QStringLiteral("…") + line.right(half);
}

}  // namespace

QString SwitchFailureText::lead(const QString& tunnelName, Direction direction)
{
    return QStringLiteral("„") + tunnelName
           + (direction == Direction::on ? QStringLiteral("“ ließ sich nicht einschalten.")
                                         : QStringLiteral("“ ließ sich nicht ausschalten."));
}

QStringList SwitchFailureText::meaningfulLines(const QString& answer)
{
    QStringList kept;
    const QStringList lines = answer.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QStringLiteral("[#]")) || isBoxDrawing(line.front()))
            continue;
        kept << shortened(line);
    }
    return kept;
}

std::optional<SwitchFailureText::MissingTool> SwitchFailureText::missingFirewallTool(const QString& answer)
{
    // bash: "wg-quick: line 80: ip6tables-restore: command not found";
    // other shells: "nft: not found".
    static const QRegularExpression missing(
        QStringLiteral("(?:^|[\\s:/])(nft|ip6?tables(?:-restore)?)(?::\\s*command not found|:\\s*not found)"));
    for (const QString& line : meaningfulLines(answer)) {
        const QRegularExpressionMatch match = missing.match(line);
        if (match.hasMatch())
            return MissingTool{match.captured(1), line};
    }
    return std::nullopt;
}

QString SwitchFailureText::firewallHint(const QString& program)
{
    return QStringLiteral(
               "Der Tunnel leitet allen Verkehr um (0.0.0.0/0 oder ::/0 unter „Erlaubte Netze“) und "
               "braucht dafür nftables oder iptables; hier fehlt „")
           + program
           + QStringLiteral(
               "“. Der Einrichtungsassistent installiert es: „Einrichtung …“ im Menü, Schritt "
               "„WireGuard“.");
}

QString SwitchFailureText::banner(const QString& tunnelName, Direction direction, const QString& answer)
{
    QStringList parts{lead(tunnelName, direction)};
    if (const std::optional<MissingTool> tool = missingFirewallTool(answer)) {
        parts << firewallHint(tool->program) << tool->line;
        return parts.join(QLatin1Char('\n'));
    }
    const QStringList lines = meaningfulLines(answer);
    parts << lines.mid(std::max<qsizetype>(0, lines.size() - shownLines));
    return parts.join(QLatin1Char('\n'));
}
