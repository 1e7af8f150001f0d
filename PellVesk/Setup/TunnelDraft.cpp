/*
 * Checks and renders the new-tunnel form. validationError tests the fields in a fixed order and
 * returns the first message that applies, and configText writes the trimmed fields into a
 * configuration with a fixed MTU and keepalive. Both trim the same way, so the checked values are
 * the written ones. The last check runs over the rendered text itself to bound its line length.
 */
#include "TunnelDraft.h"

#include "ConfigImport.h"
#include "ConfigValues.h"
#include "BlankTrim.h"
#include "SetupText.h"

#include <QStringList>

using SetupText::containsLineBreak;

namespace {

// The line as the file will hold it, judged by the rule the import and the
// helper apply to the whole file.
bool wgQuickWouldExpand(const QString& key, const QString& value)
{
    // The value is judged as the line "Key = value" it becomes, so the rule ConfigValues applies
    // to a whole file is applied to one field.
    const QByteArray line = (key + QStringLiteral(" = ") + value).toUtf8();
    return ConfigValues::firstExpandingKey(std::string_view(line.constData(), static_cast<std::size_t>(line.size())))
        .has_value();
}

}  // namespace

QString TunnelDraft::trimmedName() const
{
    return trimmedBlanks(name);
}

bool TunnelDraft::isValidKey(const QString& text)
{
    // A text with any character outside Latin-1 does not survive the round trip and is refused.
    const QByteArray encoded = text.toLatin1();
    if (QString::fromLatin1(encoded) != text)
        return false;
    // Decoding stops at any character that is not Base64, and the result must be exactly 32 bytes,
    // the length that a 44-character text with one "=" encodes.
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return false;
    // A key whose padding bits are not zero decodes to 32 bytes as well, yet wg
    // refuses it: only the one canonical spelling is a key.
    return decoded.decoded.toBase64() == encoded;
}

std::optional<QString> TunnelDraft::validationError() const
{
    // The checks return at the first failure, so the user sees one message at a time, in field
    // order.
    if (!ConfigImport::isInterfaceName(trimmedName()))
        return QStringLiteral("Name: 1 bis 15 Zeichen, nur Buchstaben, Ziffern und _ = + . -");

    const QString trimmedAddress = trimmedBlanks(address);
    // A line break is refused because each field must stay on one line of the file.
    if (trimmedAddress.isEmpty() || containsLineBreak(trimmedAddress))
        return QStringLiteral("Bitte die eigene Adresse im Tunnel angeben, z. B. 10.0.0.2/32.");
    if (wgQuickWouldExpand(QStringLiteral("Address"), trimmedAddress))
        return QStringLiteral(
            "Die Adresse darf nur Ziffern, a–f, Punkte, Doppelpunkte, „/“ und Kommas enthalten, "
            "z. B. 10.0.0.2/32.");

    if (!isValidKey(trimmedBlanks(peerPublicKey)))
        return QStringLiteral("Der öffentliche Schlüssel der Gegenstelle fehlt oder ist ungültig.");

    const QString trimmedEndpoint = trimmedBlanks(endpoint);
    // The endpoint is checked only for a colon and for a single line; host and port are not
    // parsed.
    if (!trimmedEndpoint.contains(QLatin1Char(':')) || containsLineBreak(trimmedEndpoint))
        return QStringLiteral("Endpunkt bitte als Adresse:Port angeben, z. B. vpn.example.com:51820.");

    const QString trimmedAllowed = trimmedBlanks(allowedIPs);
    if (trimmedAllowed.isEmpty() || containsLineBreak(trimmedAllowed))
        return QStringLiteral("Bitte angeben, welche Netze durch den Tunnel gehen.");

    // The DNS field may be empty, in which case no DNS line is written, but it may not span lines.
    if (containsLineBreak(trimmedBlanks(dns)))
        return QStringLiteral("Bitte den DNS-Server in einer Zeile angeben, z. B. 10.0.0.1.");
    if (wgQuickWouldExpand(QStringLiteral("DNS"), trimmedBlanks(dns)))
        return QStringLiteral("Der DNS-Eintrag darf nur Buchstaben, Ziffern und . - _ : , enthalten, z. B. 10.0.0.1.");

    // Each field is one line of the file: the helper's bound for a line of a
    // user's file holds for it too.
    const QByteArray text = configText().toUtf8();
    // This check runs last, when every field is known to be a single line, so each line of the
    // text is one field.
    if (ConfigValues::hasOverlongLine(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))))
        return QStringLiteral(
            "Eine Angabe ist zu lang: Jede Zeile der Konfiguration darf höchstens 2048 Byte lang "
            "sein.");

    return std::nullopt;
}

QString TunnelDraft::configText() const
{
    QStringList lines;
    lines << QStringLiteral("[Interface]");
    lines << QStringLiteral("PrivateKey = ") + keys.privateKey;
    // PrivateKey comes from the generated key pair and is written without trimming.
    lines << QStringLiteral("Address = ") + trimmedBlanks(address);
    const QString trimmedDns = trimmedBlanks(dns);
    if (!trimmedDns.isEmpty())
        lines << QStringLiteral("DNS = ") + trimmedDns;
    lines << QStringLiteral("MTU = 1380");
    lines << QString();
    lines << QStringLiteral("[Peer]");
    lines << QStringLiteral("PublicKey = ") + trimmedBlanks(peerPublicKey);
    lines << QStringLiteral("Endpoint = ") + trimmedBlanks(endpoint);
    lines << QStringLiteral("AllowedIPs = ") + trimmedBlanks(allowedIPs);
    lines << QStringLiteral("PersistentKeepalive = 25");
    // The empty last element makes the joined text end in a newline.
    lines << QString();
    return lines.join(QLatin1Char('\n'));
}
