/*
 * Tests HelperAnswerText, which turns the helper's answer text into the German text shown to the
 * user. shown translates whole lines it knows and leaves every other line as it came, including
 * lines that merely contain known text. The known lines are refusal reasons after "Config file not
 * allowed", the authorization and ownership refusals, the tunnel limit, and wg-quick's time bound
 * with any number of seconds. shown also replaces each key with a placeholder, and a whole quoted
 * line that holds one. of prefers error over output and returns an empty QString when neither is
 * set.
 */
#include "HelperAnswerText.h"

#include <gtest/gtest.h>

namespace {

// Key text that the tests embed in helper output; shown must replace it wherever it appears.
const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";

// helper is the raw text from the helper. shown is the expected result as UTF-8 bytes, converted
// with QString::fromUtf8 before the comparison.
struct Case {
    const char* what;
    std::string helper;
    const char* shown;
};

}  // namespace

TEST(HelperAnswerText, TheHelpersOwnLinesBecomeGermanSentences)
{
    // Known reasons map to fixed sentences. An unknown setting name or an unknown reason still
    // gets a generic sentence, with the unknown part carried over in parentheses, and a refusal
    // with no reason gets one without them. The seconds in wg-quick's bound are copied into the
    // sentence. In multi-line text each line is handled alone. Text that only resembles a known
    // line, such as a bound without a number or a refusal inside a longer line, stays unchanged.
    const Case cases[] = {
        {"not an absolute path", "Config file not allowed: not an absolute path",
         "Der Pfad der Konfiguration ist kein absoluter Pfad."},
        {"does not exist", "Config file not allowed: does not exist", "Die Konfigurationsdatei ist nicht vorhanden."},
        {"not a regular file", "Config file not allowed: not a regular file",
         "Die Konfiguration ist keine gewöhnliche Datei."},
        {"a link", "Config file not allowed: a symbolic link",
         "Die Konfiguration ist ein symbolischer Link – der Helfer nimmt nur die Datei selbst an."},
        {"another owner", "Config file not allowed: owned by another user",
         "Die Konfiguration gehört einem anderen Benutzer."},
        {"writable by others", "Config file not allowed: writable by others",
         "Die Konfiguration ist auch für andere Benutzer beschreibbar."},
        {"too large", "Config file not allowed: larger than 1 MiB", "Die Konfiguration ist größer als 1 MiB."},
        {"too large for a user", "Config file not allowed: larger than 16 KiB",
         "Die Konfiguration ist größer als 16 KiB."},
        {"a line too long", "Config file not allowed: a line longer than 2048 bytes",
         "Eine Zeile der Konfiguration ist länger als 2048 Byte – lange Listen lassen sich auf mehrere Zeilen "
         "verteilen."},
        {"a firewall mark", "Config file not allowed: a setting only root may make (FwMark)",
         "Die Konfiguration setzt FwMark – darüber würde wg-quick als root auch die Routen anderer Tunnel ändern. "
         "PellVesk übernimmt FwMark nur vom System."},
        {"a table", "Config file not allowed: a setting only root may make (Table)",
         "Die Konfiguration setzt Table auf eine andere Routing-Tabelle als „auto“ oder „off“ – darüber würde "
         "wg-quick als root die Routen anderer Tunnel ändern."},
        {"a port", "Config file not allowed: a setting only root may make (ListenPort)",
         "Die Konfiguration setzt ListenPort auf einen Port unter 1024 oder auf keine Zahl – solche Ports sind den "
         "Diensten des Systems vorbehalten. PellVesk übernimmt Ports von 1024 bis 65535."},
        {"a setting of a newer helper", "Config file not allowed: a setting only root may make (Hooks)",
         "Die Konfiguration enthält eine Einstellung, die nur das System vornehmen darf (Hooks)."},
        {"changed", "Config file not allowed: changed while it was checked",
         "Die Konfiguration hat sich während der Prüfung geändert."},
        {"unreadable", "Config file not allowed: cannot be read", "Der Helfer konnte die Konfiguration nicht lesen."},
        {"no copy", "Config file not allowed: cannot be copied", "Der Helfer konnte die Konfiguration nicht kopieren."},
        {"commands", "Config file not allowed: runs commands (PostUp)",
         "Die Konfiguration führt Befehle als root aus (PostUp) – PellVesk übernimmt keine Konfiguration mit PreUp, "
         "PostUp, PreDown oder PostDown."},
        {"commands, another key", "Config file not allowed: runs commands (PreDown)",
         "Die Konfiguration führt Befehle als root aus (PreDown) – PellVesk übernimmt keine Konfiguration mit PreUp, "
         "PostUp, PreDown oder PostDown."},
        {"a value wg-quick would expand", "Config file not allowed: a value wg-quick would expand (Address)",
         "Die Konfiguration enthält in Address Zeichen, die wg-quick als root zu Dateinamen erweitern würde – PellVesk "
         "übernimmt in Address nur Adressen und in DNS nur Server und Suchdomänen."},
        {"a DNS value wg-quick would expand", "Config file not allowed: a value wg-quick would expand (DNS)",
         "Die Konfiguration enthält in DNS Zeichen, die wg-quick als root zu Dateinamen erweitern würde – PellVesk "
         "übernimmt in Address nur Adressen und in DNS nur Server und Suchdomänen."},
        {"a helper that gives no reason", "Config file not allowed", "Der Helfer nimmt diese Konfiguration nicht an."},
        {"a reason of a newer helper", "Config file not allowed: on a stick",
         "Der Helfer nimmt diese Konfiguration nicht an (on a stick)."},
        {"another user's request", "Not authorized", "Der Helfer nimmt von diesem Benutzerkonto keine Aufträge an."},
        {"another account's tunnel", "Tunnel belongs to another user",
         "Ein Tunnel dieses Namens läuft für ein anderes Benutzerkonto oder das System."},
        {"an account's tunnels at the bound", "Too many tunnels up for this user",
         "Für dieses Benutzerkonto laufen schon so viele Tunnel, wie der Helfer einem Konto erlaubt – beende zuerst "
         "einen davon."},
        {"wg-quick's bound", "wg-quick did not finish within 60 s",
         "wg-quick ist nicht innerhalb von 60 s fertig geworden."},
        {"a shorter bound", "wg-quick did not finish within 2 s",
         "wg-quick ist nicht innerhalb von 2 s fertig geworden."},
        {"the bound's line after wg-quick's own",
         "[#] ip link add office type wireguard\nwg-quick did not finish within 60 s",
         "[#] ip link add office type wireguard\nwg-quick ist nicht innerhalb von 60 s fertig geworden."},
        // What only looks like one of them stays as it came.
        {"a bound without a number", "wg-quick did not finish within s", "wg-quick did not finish within s"},
        {"inside a longer line", "pkexec: Not authorized", "pkexec: Not authorized"},
        {"the protocol's texts", "Invalid request", "Invalid request"},
        {"missing path", "Missing configPath", "Missing configPath"},
        {"missing name", "Missing interfaceName", "Missing interfaceName"},
        {"the client's texts", "Socket creation failed", "Socket creation failed"},
        {"an answer it cannot read", "Invalid response from helper", "Invalid response from helper"},
        {"wg-quick's complaint", "wg-quick: `office' already exists", "wg-quick: `office' already exists"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SCOPED_TRACE names the failing case, since all cases share one loop.
        EXPECT_EQ(HelperAnswerText::shown(c.helper), QString::fromUtf8(c.shown));
    }
}

TEST(HelperAnswerText, KeysAreHidden)
{
    // A key inside a quoted unrecognized line hides the whole quoted part, setting name included,
    // as (Zeile ausgeblendet). A bare key becomes (Schlüssel ausgeblendet), once per occurrence.
    // Hiding also applies to lines that follow a translated refusal.
    const Case cases[] = {
        {"wg's complaint", "Line unrecognized: `PresharedKy=" + key + "'\nConfiguration parsing error",
         "Line unrecognized: `(Zeile ausgeblendet)'\nConfiguration parsing error"},
        {"two on a line", key + " " + key, "(Schlüssel ausgeblendet) (Schlüssel ausgeblendet)"},
        {"next to a refusal", "Config file not allowed: owned by another user\n" + key,
         "Die Konfiguration gehört einem anderen Benutzer.\n(Schlüssel ausgeblendet)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HelperAnswerText::shown(c.helper), QString::fromUtf8(c.shown));
    }
}

TEST(HelperAnswerText, ErrorElseOutputElseNothing)
{
    HelperResponse r;
    // A default HelperResponse has neither output nor error, which gives a null QString.
    EXPECT_EQ(HelperAnswerText::of(r), QString());
    r.output = "PrivateKey = " + key;
    // With only output set, output is shown with its key hidden.
    EXPECT_EQ(HelperAnswerText::of(r), QStringLiteral("PrivateKey = (Schlüssel ausgeblendet)"));
    r.error = "Not authorized";
    // Once error is set it wins over output, and it is translated the same way shown translates
    // it.
    EXPECT_EQ(HelperAnswerText::of(r), QStringLiteral("Der Helfer nimmt von diesem Benutzerkonto keine Aufträge an."));
}
