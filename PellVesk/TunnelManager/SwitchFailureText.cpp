/*
 * Turns wg-quick's transcript of a failed up or down into banner text. splitLines feeds two
 * readers. meaningfulLines drops echoes, blanks, box lines and the lines of a fallback that
 * worked, using the flags from workedFallbackLines; the firewall and resolvconf checks and the
 * generic banner use it. takenPlace reads the raw split lines instead, because it needs the echoes
 * to know which step was refused. banner tries the three known causes in a fixed order and
 * otherwise falls back to the last meaningful lines.
 */
#include "SwitchFailureText.h"

#include <QRegularExpression>

namespace {

// Only the first character of a trimmed line is tested, against the Unicode box-drawing block
// U+2500 to U+257F.
bool isBoxDrawing(QChar c)
{
    return c.unicode() >= 0x2500 && c.unicode() <= 0x257F;
}

QString shortened(const QString& line)
{
    if (line.size() <= SwitchFailureText::longestLine)
        return line;
    // With longestLine 240, half is 119, so a longer line becomes 119 characters, the ellipsis and
    // the last 119 characters, 239 in all. A line of exactly 240 characters is kept whole.
    const int half = (SwitchFailureText::longestLine - 1) / 2;
    return line.left(half) + QStringLiteral("…") + line.right(half);
}

QStringList splitLines(const QString& answer)
{
    // \r\n is tried before \r and \n, so a Windows line end counts as one break and not two. An
    // empty answer gives one empty line.
    return answer.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
}

bool isEcho(const QString& line)
{
    return line.startsWith(QStringLiteral("[#]"));
}

// wg-quick's steps around a kernel without WireGuard: "ip link add NAME type
// wireguard" fails (ip's own words differ by version), wg-quick says it falls
// back, starts wireguard-go, which draws a box about the kernel module. When
// the step after it is anything but the clean-up, wireguard-go came up and
// none of those lines is the reason for a failure further on.
std::vector<bool> workedFallbackLines(const QStringList& lines)
{
    static const QRegularExpression linkAdd(QStringLiteral("^\\[#\\] ip link add \\S+ type wireguard$"));
    static const QRegularExpression userspace(QStringLiteral("^\\[#\\] wireguard-go \\S+$"));
    static const QRegularExpression cleanUp(QStringLiteral("^\\[#\\] ip link delete "));
    // One flag per line, indexed like lines. A flagged line is left out by meaningfulLines.
    std::vector<bool> drop(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!linkAdd.match(lines[i].trimmed()).hasMatch())
            continue;
        // The lines between the ip link add echo and the next echo are ip's complaint and
        // wg-quick's note. The next echo must be the wireguard-go start.
        qsizetype go = i + 1;
        while (go < lines.size() && !isEcho(lines[go].trimmed()))
            ++go;
        if (go >= lines.size() || !userspace.match(lines[go].trimmed()).hasMatch())
            continue;
        qsizetype next = go + 1;
        while (next < lines.size() && !isEcho(lines[next].trimmed()))
            ++next;
        // The fallback counts as having worked only when a further echo follows wireguard-go and
        // it is not ip link delete. A transcript that ends after wireguard-go's output keeps all
        // of these lines.
        if (next >= lines.size() || cleanUp.match(lines[next].trimmed()).hasMatch())
            continue;
        for (qsizetype j = i + 1; j < next; ++j)
            drop[j] = true;
        // The loop's ++i makes the scan resume at the echo that ended the fallback.
        i = next - 1;
    }
    return drop;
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
    const QStringList lines = splitLines(answer);
    const std::vector<bool> fallback = workedFallbackLines(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // The isEmpty test comes before front(), which needs at least one character.
        if (fallback[i] || line.isEmpty() || isEcho(line) || isBoxDrawing(line.front()))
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

std::optional<QString> SwitchFailureText::missingResolvconf(const QString& answer)
{
    // "/usr/bin/wg-quick: line 32: resolvconf: command not found", or a
    // shell's "resolvconf: not found".
    static const QRegularExpression missing(
        QStringLiteral("(?:^|[\\s:/])resolvconf(?::\\s*command not found|:\\s*not found)"));
    for (const QString& line : meaningfulLines(answer)) {
        if (missing.match(line).hasMatch())
            return line;
    }
    return std::nullopt;
}

QString SwitchFailureText::resolvconfHint()
{
    return QStringLiteral(
        "Der Tunnel hat einen DNS-Eintrag, und den gibt wg-quick an resolvconf weiter – resolvconf fehlt hier. "
        "Der Einrichtungsassistent installiert es: „Einrichtung …“ im Menü, Schritt „WireGuard“.");
}

std::optional<SwitchFailureText::TakenPlace> SwitchFailureText::takenPlace(const QString& answer)
{
    // "[#] ip -4 address add 10.0.0.2/24 dev NAME" or "[#] ip -4 route add
    // 10.0.0.0/24 dev NAME", then ip's refusal: "RTNETLINK answers: File
    // exists", or in newer words "Error: ipv4: Address already assigned."
    static const QRegularExpression step(QStringLiteral("^\\[#\\] ip (?:-[46] )?(address|route) add (\\S+) dev \\S+"));
    static const QRegularExpression taken(QStringLiteral("File exists|[Aa]ddress already assigned"));
    std::optional<QRegularExpressionMatch> lastStep;
    // Every echo replaces lastStep, and any echo that is not an address or route add clears it. So
    // "File exists" counts only when it appears after an address or route step and before the next
    // echo.
    for (const QString& raw : splitLines(answer)) {
        const QString line = raw.trimmed();
        if (isEcho(line)) {
            const QRegularExpressionMatch match = step.match(line);
            lastStep = match.hasMatch() ? std::optional(match) : std::nullopt;
            continue;
        }
        if (lastStep && taken.match(line).hasMatch()) {
            const bool address = lastStep->captured(1) == QStringLiteral("address");
            return TakenPlace{address ? TakenPlace::Kind::address : TakenPlace::Kind::network, lastStep->captured(2),
                              shortened(line)};
        }
    }
    return std::nullopt;
}

QString SwitchFailureText::takenPlaceHint(const TakenPlace& place)
{
    if (place.kind == TakenPlace::Kind::address)
        // Linux gives one address to as many interfaces as asked: only the
        // tunnel itself can hold it already.
        return QStringLiteral("Die Adresse „") + place.value
               + QStringLiteral("“ hat dieser Tunnel schon: sie steht unter „Eigene Adresse“ mehr als einmal.");
    return QStringLiteral("Das Netz „") + place.value
           + QStringLiteral(
               "“ aus „Erlaubte Netze“ leitet schon ein anderer Tunnel oder eine andere Schnittstelle. "
               "Schalte den anderen Tunnel zuerst aus.");
}

// The checks run in order: firewall tool, resolvconf, taken place. The first one found decides the
// banner, and its hint comes before the line that proved it.
QString SwitchFailureText::banner(const QString& tunnelName, Direction direction, const QString& answer)
{
    QStringList parts{lead(tunnelName, direction)};
    if (const std::optional<MissingTool> tool = missingFirewallTool(answer)) {
        parts << firewallHint(tool->program) << tool->line;
        return parts.join(QLatin1Char('\n'));
    }
    if (const std::optional<QString> line = missingResolvconf(answer)) {
        parts << resolvconfHint() << *line;
        return parts.join(QLatin1Char('\n'));
    }
    if (const std::optional<TakenPlace> place = takenPlace(answer)) {
        parts << takenPlaceHint(*place) << place->line;
        return parts.join(QLatin1Char('\n'));
    }
    const QStringList lines = meaningfulLines(answer);
    // With five meaningful lines, mid(2) keeps the last three. With fewer than shownLines, the max
    // with 0 keeps them all, and with none the banner is the lead alone.
    parts << lines.mid(std::max<qsizetype>(0, lines.size() - shownLines));
    return parts.join(QLatin1Char('\n'));
}
