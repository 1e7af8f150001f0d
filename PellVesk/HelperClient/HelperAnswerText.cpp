/*
 * Turns text from the helper into what the user reads. Keys are masked first, and then each line
 * is handled on its own. The helper's known English refusal and error lines become German
 * sentences, and every other line passes unchanged. sentence() handles one line and hands the
 * reason after the refusal lead to refusalSentence(). rootOnlySetting() is public, so other code
 * can word the same refusal.
 */
#include "HelperAnswerText.h"

#include "ConfigRefusal.h"
#include "KeyMasking.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace {

// A string_view need not end in a null, so the length is passed explicitly. The bytes are read as
// UTF-8.
QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Appended after the captured key, so the sentence names which hook was found.
const QString commandsRefusedTail =
    QStringLiteral(" – PellVesk übernimmt keine Konfiguration mit PreUp, PostUp, PreDown oder PostDown.");

const QString valueRefusedTail = QStringLiteral(
    " Zeichen, die wg-quick als root zu Dateinamen erweitern würde – PellVesk übernimmt in Address nur "
    "Adressen und in DNS nur Server und Suchdomänen.");

// Why the helper refused a configuration, as a sentence.
std::optional<QString> refusalSentence(const QString& reason)
{
    // Pairs a reason the helper sends word for word with its German sentence.
    struct Reason {
        std::string_view english;
        const char* german;
    };
    static const Reason reasons[] = {
        {ConfigRefusal::notAbsolute, "Der Pfad der Konfiguration ist kein absoluter Pfad."},
        {ConfigRefusal::missing, "Die Konfigurationsdatei ist nicht vorhanden."},
        {ConfigRefusal::notRegularFile, "Die Konfiguration ist keine gewöhnliche Datei."},
        {ConfigRefusal::symbolicLink,
         "Die Konfiguration ist ein symbolischer Link – der Helfer nimmt nur die Datei selbst an."},
        {ConfigRefusal::otherOwner, "Die Konfiguration gehört einem anderen Benutzer."},
        {ConfigRefusal::writableByOthers, "Die Konfiguration ist auch für andere Benutzer beschreibbar."},
        {ConfigRefusal::tooLarge, "Die Konfiguration ist größer als 1 MiB."},
        {ConfigRefusal::tooLargeForUser, "Die Konfiguration ist größer als 16 KiB."},
        {ConfigRefusal::sharedRecordName,
         "Der Name dieses Tunnels mit DNS-Servern ist einer, unter dem resolvconf die Einträge anderer Programme "
         "führt – ein solcher Tunnel braucht einen Namen ohne Punkt (und nicht „NetworkManager“)."},
        {ConfigRefusal::lineTooLong,
         "Eine Zeile der Konfiguration ist länger als 2048 Byte – lange Listen lassen sich auf mehrere Zeilen "
         "verteilen."},
        {ConfigRefusal::changedWhileChecked, "Die Konfiguration hat sich während der Prüfung geändert."},
        {ConfigRefusal::unreadable, "Der Helfer konnte die Konfiguration nicht lesen."},
        {ConfigRefusal::notCopied, "Der Helfer konnte die Konfiguration nicht kopieren."},
    };
    // Reasons without detail must match exactly. The ones that carry a key fall through to the
    // patterns below.
    for (const Reason& r : reasons) {
        if (reason == fromView(r.english))
            return QString::fromUtf8(r.german);
    }
    // Anchored and escaped, so the constant's text counts literally and nothing may follow the
    // parenthesised key. For example, that text followed by " (PostUp)" gives "Die Konfiguration
    // führt Befehle als root aus (PostUp)" plus the tail.
    static const QRegularExpression commands(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(fromView(ConfigRefusal::runsCommands)) + QStringLiteral(" \\((\\w+)\\)")));
    if (const QRegularExpressionMatch m = commands.match(reason); m.hasMatch())
        return QStringLiteral("Die Konfiguration führt Befehle als root aus (") + m.captured(1) + QStringLiteral(")")
               + commandsRefusedTail;
    static const QRegularExpression expands(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(fromView(ConfigRefusal::expandsValue)) + QStringLiteral(" \\((\\w+)\\)")));
    if (const QRegularExpressionMatch m = expands.match(reason); m.hasMatch())
        return QStringLiteral("Die Konfiguration enthält in ") + m.captured(1) + valueRefusedTail;
    static const QRegularExpression rootOnly(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(fromView(ConfigRefusal::rootOnlySetting)) + QStringLiteral(" \\((\\w+)\\)")));
    // Uses the same wording the import uses, with "Die Konfiguration" as the subject.
    if (const QRegularExpressionMatch m = rootOnly.match(reason); m.hasMatch())
        return HelperAnswerText::rootOnlySetting(QStringLiteral("Die Konfiguration"), m.captured(1));
    // An unknown reason makes the caller wrap the raw reason in a general sentence.
    return std::nullopt;
}

// Translates one line, or returns it as it came.
QString sentence(const QString& line)
{
    const QString lead = fromView(ConfigRefusal::lead);
    // A helper from before the reasons were given.
    if (line == lead)
        return QStringLiteral("Der Helfer nimmt diese Konfiguration nicht an.");
    // Skips the lead and its ": " to get the reason. If the reason is unknown, it is kept word for
    // word inside the general sentence.
    if (line.startsWith(lead + QStringLiteral(": "))) {
        const QString reason = line.mid(lead.size() + 2);
        return refusalSentence(reason).value_or(QStringLiteral("Der Helfer nimmt diese Konfiguration nicht an (")
                                                + reason + QStringLiteral(")."));
    }
    if (line == QLatin1String(HelperResponse::notAuthorizedError))
        return QStringLiteral("Der Helfer nimmt von diesem Benutzerkonto keine Aufträge an.");
    if (line == QLatin1String(HelperResponse::otherOwnerError))
        return QStringLiteral("Ein Tunnel dieses Namens läuft für ein anderes Benutzerkonto oder das System.");
    if (line == QLatin1String(HelperResponse::tooManyTunnelsError))
        return QStringLiteral(
            "Für dieses Benutzerkonto laufen schon so viele Tunnel, wie der Helfer einem Konto erlaubt – beende "
            "zuerst einen davon.");
    // The seconds are copied through, so "wg-quick did not finish within 120 s" becomes "wg-quick
    // ist nicht innerhalb von 120 s fertig geworden."
    static const QRegularExpression unfinished(
        QRegularExpression::anchoredPattern(QStringLiteral("wg-quick did not finish within (\\d+) s")));
    if (const QRegularExpressionMatch m = unfinished.match(line); m.hasMatch())
        return QStringLiteral("wg-quick ist nicht innerhalb von ") + m.captured(1)
               + QStringLiteral(" s fertig geworden.");
    // wg-quick's own lines and any other text stay untouched.
    return line;
}

}  // namespace

QString HelperAnswerText::shown(const std::string& helperText)
{
    // Masking comes before translation, so a reason copied verbatim into a sentence is already
    // free of keys.
    const QString masked = QString::fromStdString(KeyMasking::hideKeys(helperText));
    // Splitting on every line feed keeps blank lines, so the join gives back the same line layout.
    QStringList lines = masked.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = sentence(line);
    return lines.join(QLatin1Char('\n'));
}

QString HelperAnswerText::of(const HelperResponse& response)
{
    // The error takes precedence over the output. With neither present, the result is an empty
    // string.
    if (response.error)
        return shown(*response.error);
    if (response.output)
        return shown(*response.output);
    return {};
}

QString HelperAnswerText::rootOnlySetting(const QString& subject, const QString& key)
{
    // Keys are compared exactly, so case matters. Any other key gets the general sentence below,
    // with the key in parentheses.
    if (key == QLatin1String("FwMark"))
        return subject
               + QStringLiteral(
                   " setzt FwMark – darüber würde wg-quick als root auch die Routen anderer Tunnel "
                   "ändern. PellVesk übernimmt FwMark nur vom System.");
    if (key == QLatin1String("Table"))
        return subject
               + QStringLiteral(
                   " setzt Table auf eine andere Routing-Tabelle als „auto“ oder „off“ – darüber würde "
                   "wg-quick als root die Routen anderer Tunnel ändern.");
    if (key == QLatin1String("ListenPort"))
        return subject
               + QStringLiteral(
                   " setzt ListenPort auf einen Port unter 1024 oder auf keine Zahl – solche Ports sind "
                   "den Diensten des Systems vorbehalten. PellVesk übernimmt Ports von 1024 bis 65535.");
    return subject + QStringLiteral(" enthält eine Einstellung, die nur das System vornehmen darf (") + key
           + QStringLiteral(").");
}
