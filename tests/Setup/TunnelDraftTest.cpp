/*
 * Tests WireGuardKeyPair and TunnelDraft. Keys are checked against a fixed known-answer pair and,
 * when /usr/bin/wg exists, against "wg pubkey". Most tests start from validDraft and change one
 * field. They check which message validationError returns, and in what order, and the exact text
 * configText writes. The remaining tests feed hostile values into the fields. Whatever still
 * passes validation must give config text in which the ConfigValues and ConfigCommands scanners
 * find no expanding value, no command key and no root-only key. Any line over
 * ConfigValues::maxLineBytes must be refused.
 */
#include "ConfigCommands.h"
#include "ConfigValues.h"
#include "TunnelDraft.h"
#include "WireGuardKeyPair.h"

#include <QProcess>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The messages are compared verbatim with validationError, so any change of wording in TunnelDraft
// must be made here too.
const QString kNameMessage = QStringLiteral("Name: 1 bis 15 Zeichen, nur Buchstaben, Ziffern und _ = + . -");
const QString kAddressMessage = QStringLiteral("Bitte die eigene Adresse im Tunnel angeben, z. B. 10.0.0.2/32.");
const QString kKeyMessage = QStringLiteral("Der öffentliche Schlüssel der Gegenstelle fehlt oder ist ungültig.");
const QString kEndpointMessage =
    QStringLiteral("Endpunkt bitte als Adresse:Port angeben, z. B. vpn.example.com:51820.");
const QString kAllowedMessage = QStringLiteral("Bitte angeben, welche Netze durch den Tunnel gehen.");
const QString kDnsMessage = QStringLiteral("Bitte den DNS-Server in einer Zeile angeben, z. B. 10.0.0.1.");
const QString kAddressCharactersMessage = QStringLiteral(
    "Die Adresse darf nur Ziffern, a–f, Punkte, Doppelpunkte, „/“ und Kommas enthalten, z. B. 10.0.0.2/32.");
const QString kDnsCharactersMessage =
    QStringLiteral("Der DNS-Eintrag darf nur Buchstaben, Ziffern und . - _ : , enthalten, z. B. 10.0.0.1.");

// RFC 7748, section 6.1: Alice's secret and public key.
const QByteArray kAliceSecret = QByteArray::fromHex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
// A fixed secret and its public key, used as a known-answer check for key derivation.
const QByteArray kAlicePublic = QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");

// Standard Base64 of 32 bytes: 44 characters ending in one "=". It serves as the peer key of every
// valid draft.
const QString kPeerKey = QString::fromLatin1(kAlicePublic.toBase64());

// Sets only name, address, peer key and endpoint. DNS stays empty, and allowedIPs and keys keep
// the defaults checked in FreshDraft. The "valid" case confirms this draft passes.
TunnelDraft validDraft()
{
    TunnelDraft draft;
    draft.name = QStringLiteral("office");
    draft.address = QStringLiteral("10.0.0.2/32");
    draft.peerPublicKey = kPeerKey;
    draft.endpoint = QStringLiteral("vpn.example.org:51820");
    return draft;
}

// What wg makes of a private key on standard input; nothing when it refuses it.
std::optional<QString> wgPubkey(const QString& privateKey)
{
    // Writes the key and a newline, then closes stdin so wg sees the end of input. An abnormal or
    // nonzero exit gives nullopt, and trimmed drops the trailing newline.
    QProcess wg;
    wg.start(QStringLiteral("/usr/bin/wg"), {QStringLiteral("pubkey")});
    if (!wg.waitForStarted())
        return std::nullopt;
    wg.write(privateKey.toLatin1() + '\n');
    wg.closeWriteChannel();
    wg.waitForFinished();
    if (wg.exitStatus() != QProcess::NormalExit || wg.exitCode() != 0)
        return std::nullopt;
    return QString::fromLatin1(wg.readAllStandardOutput()).trimmed();
}

TEST(WireGuardKeyPair, MatchesTheRfc7748Vector)
{
    const WireGuardKeyPair pair = WireGuardKeyPair::fromSecret(kAliceSecret);
    EXPECT_EQ(pair.publicKey, QString::fromLatin1(kAlicePublic.toBase64()));
    // The same clamping is applied by hand: clear the low three bits of the first byte, clear the
    // top bit of the last byte and set the one below it. privateKey must hold these clamped bytes,
    // not the raw secret.
    QByteArray clamped = kAliceSecret;
    clamped[0] = static_cast<char>(clamped[0] & 0xF8);
    clamped[31] = static_cast<char>((clamped[31] & 0x3F) | 0x40);
    EXPECT_EQ(pair.privateKey, QString::fromLatin1(clamped.toBase64()));
}

TEST(WireGuardKeyPair, GeneratedKeysAreClampedAndAgreeWithWg)
{
    const WireGuardKeyPair first = WireGuardKeyPair::generate();
    const WireGuardKeyPair second = WireGuardKeyPair::generate();
    // Two calls give different keys, so generate is not deterministic.
    EXPECT_NE(first.privateKey, second.privateKey);
    for (const WireGuardKeyPair& pair : {first, second}) {
        EXPECT_EQ(pair.privateKey.size(), 44);
        EXPECT_EQ(pair.publicKey.size(), 44);
        EXPECT_TRUE(TunnelDraft::isValidKey(pair.privateKey));
        EXPECT_TRUE(TunnelDraft::isValidKey(pair.publicKey));
        const QByteArray raw = QByteArray::fromBase64(pair.privateKey.toLatin1());
        ASSERT_EQ(raw.size(), 32);
        // These are the clamping rules again: the first byte is a multiple of 8, and the last byte
        // lies between 0x40 and 0x7F.
        EXPECT_EQ(static_cast<unsigned char>(raw[0]) % 8, 0);
        EXPECT_GE(static_cast<unsigned char>(raw[31]), 0x40);
        EXPECT_LE(static_cast<unsigned char>(raw[31]), 0x7F);
    }
    // Without wg the test is skipped rather than failed; the checks above have already run.
    if (!QFile::exists(QStringLiteral("/usr/bin/wg")))
        GTEST_SKIP() << "wg is not installed; the cross-check with wg pubkey needs it";
    EXPECT_EQ(wgPubkey(first.privateKey), first.publicKey);
    EXPECT_EQ(wgPubkey(second.privateKey), second.publicKey);
}

TEST(TunnelDraft, FreshDraft)
{
    const TunnelDraft draft;
    EXPECT_TRUE(draft.name.isEmpty());
    EXPECT_TRUE(draft.address.isEmpty());
    EXPECT_TRUE(draft.dns.isEmpty());
    EXPECT_TRUE(draft.peerPublicKey.isEmpty());
    EXPECT_TRUE(draft.endpoint.isEmpty());
    // A fresh draft already holds valid keys, and the name is checked first, so an untouched draft
    // reports the name message.
    EXPECT_EQ(draft.allowedIPs, QStringLiteral("0.0.0.0/0, ::/0"));
    EXPECT_TRUE(TunnelDraft::isValidKey(draft.keys.privateKey));
    EXPECT_EQ(draft.validationError(), kNameMessage);
}

TEST(TunnelDraft, Checks)
{
    // 32 bytes are 256 bits, but 43 characters carry 258, so the low two bits of character 42 are
    // padding. The assertion shows they are zero in the original. Moving one step up the alphabet
    // sets the lowest of them; the key still decodes to 32 bytes but is not canonical.
    QString paddingBitsSet = kPeerKey;
    // 43 characters carry 258 bits: the last one before "=" holds two padding bits.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    const qsizetype last = alphabet.indexOf(paddingBitsSet.at(42));
    ASSERT_EQ(last % 4, 0);
    paddingBitsSet[42] = alphabet.at(last + 1);

    // 32 bytes of 0xfb give '-' or '_' in URL-safe Base64, characters the standard alphabet lacks.
    // The assertion makes sure the case really tests that.
    QString urlSafe = QString::fromLatin1(QByteArray(32, '\xfb').toBase64(QByteArray::Base64UrlEncoding));
    ASSERT_TRUE(urlSafe.contains(QLatin1Char('-')) || urlSafe.contains(QLatin1Char('_')));

    struct Case {
        const char* name;
        std::function<void(TunnelDraft&)> change;
        std::optional<QString> expected;
    };
    // Names allow up to 15 characters from letters, digits and _=+.-, and may not contain line
    // breaks. Blanks around any field, including no-break space, are trimmed. Where two fields
    // fail, the address message wins, which fixes the checking order. Blank DNS counts as no DNS,
    // and a "#" ends the value, so what follows it is not checked.
    const std::vector<Case> cases = {
        {"valid", [](TunnelDraft&) {}, std::nullopt},
        {"15 allowed characters", [](TunnelDraft& d) { d.name = QStringLiteral("aZ09_=+.-abcdef"); }, std::nullopt},
        {"16 characters", [](TunnelDraft& d) { d.name = QStringLiteral("aZ09_=+.-abcdefg"); }, kNameMessage},
        {"blank inside the name", [](TunnelDraft& d) { d.name = QStringLiteral("my vpn"); }, kNameMessage},
        {"blanks and tabs around the name", [](TunnelDraft& d) { d.name = QStringLiteral(" \tvpn\u00a0 "); },
         std::nullopt},
        {"line break after the name", [](TunnelDraft& d) { d.name = QStringLiteral("vpn\n"); }, kNameMessage},
        {"non-ASCII letter", [](TunnelDraft& d) { d.name = QStringLiteral("büro"); }, kNameMessage},
        {"slash in the name", [](TunnelDraft& d) { d.name = QStringLiteral("../wg0"); }, kNameMessage},
        {"empty address", [](TunnelDraft& d) { d.address = QStringLiteral("  "); }, kAddressMessage},
        {"address with a line break", [](TunnelDraft& d) { d.address = QStringLiteral("10.0.0.2/32\nPostUp = x"); },
         kAddressMessage},
        {"address and key wrong: address first",
         [](TunnelDraft& d) {
             d.address.clear();
             d.peerPublicKey = QStringLiteral("nope");
         },
         kAddressMessage},
        {"key with blanks around it",
         [](TunnelDraft& d) { d.peerPublicKey = QStringLiteral(" ") + kPeerKey + QStringLiteral("\t"); }, std::nullopt},
        {"key without its final =", [](TunnelDraft& d) { d.peerPublicKey.chop(1); }, kKeyMessage},
        {"key in URL-safe Base64", [urlSafe](TunnelDraft& d) { d.peerPublicKey = urlSafe; }, kKeyMessage},
        {"31 bytes", [](TunnelDraft& d) { d.peerPublicKey = QString::fromLatin1(QByteArray(31, 'k').toBase64()); },
         kKeyMessage},
        {"33 bytes", [](TunnelDraft& d) { d.peerPublicKey = QString::fromLatin1(QByteArray(33, 'k').toBase64()); },
         kKeyMessage},
        {"padding bits set", [paddingBitsSet](TunnelDraft& d) { d.peerPublicKey = paddingBitsSet; }, kKeyMessage},
        {"white space inside the key", [](TunnelDraft& d) { d.peerPublicKey.insert(20, QLatin1Char(' ')); },
         kKeyMessage},
        {"empty key", [](TunnelDraft& d) { d.peerPublicKey.clear(); }, kKeyMessage},
        {"endpoint without colon", [](TunnelDraft& d) { d.endpoint = QStringLiteral("vpn.example.org"); },
         kEndpointMessage},
        {"IPv6 endpoint", [](TunnelDraft& d) { d.endpoint = QStringLiteral("[2001:db8::1]:51820"); }, std::nullopt},
        {"host and colon, no port", [](TunnelDraft& d) { d.endpoint = QStringLiteral("vpn.example.org:"); },
         std::nullopt},
        {"endpoint with a line break", [](TunnelDraft& d) { d.endpoint = QStringLiteral("a:1\u2028b"); },
         kEndpointMessage},
        {"no allowed networks", [](TunnelDraft& d) { d.allowedIPs = QStringLiteral("\t"); }, kAllowedMessage},
        {"allowed networks over two lines", [](TunnelDraft& d) { d.allowedIPs = QStringLiteral("10.0.0.0/8\r\n::/0"); },
         kAllowedMessage},
        {"DNS of blanks only", [](TunnelDraft& d) { d.dns = QStringLiteral("   "); }, std::nullopt},
        {"DNS with a line break", [](TunnelDraft& d) { d.dns = QStringLiteral("1.1.1.1\nPostUp = id"); }, kDnsMessage},
        {"two addresses", [](TunnelDraft& d) { d.address = QStringLiteral("10.0.0.2/32, fd00:AB::2/128"); },
         std::nullopt},
        {"an address that is a file pattern", [](TunnelDraft& d) { d.address = QStringLiteral("/root/*"); },
         kAddressCharactersMessage},
        {"a pattern after an address", [](TunnelDraft& d) { d.address = QStringLiteral("10.0.0.2/32,/run/!(a*)"); },
         kAddressCharactersMessage},
        {"a host name as address", [](TunnelDraft& d) { d.address = QStringLiteral("vpn.example.org"); },
         kAddressCharactersMessage},
        {"a pattern behind a comment sign is no value",
         [](TunnelDraft& d) { d.address = QStringLiteral("10.0.0.2/32 # /root/*"); }, std::nullopt},
        {"address wrong, key wrong: the address first",
         [](TunnelDraft& d) {
             // The brackets make a file pattern. The character check on the address is reported
             // before the emptied key.
             d.address = QStringLiteral("/root/.bash_histor[y]");
             d.peerPublicKey.clear();
         },
         kAddressCharactersMessage},
        {"DNS servers and a search domain",
         [](TunnelDraft& d) { d.dns = QStringLiteral("10.0.0.1, fd00::53, corp-net.example_1"); }, std::nullopt},
        {"DNS with a file pattern", [](TunnelDraft& d) { d.dns = QStringLiteral("10.7.0.53, /run/secret/*"); },
         kDnsCharactersMessage},
        {"DNS with a question mark", [](TunnelDraft& d) { d.dns = QStringLiteral("host?"); }, kDnsCharactersMessage},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh valid draft, so only its own change is tested.
        TunnelDraft draft = validDraft();
        c.change(draft);
        EXPECT_EQ(draft.validationError(), c.expected) << c.name;
    }
}

TEST(TunnelDraft, KeyWithPaddingBitsIsOneThatWgRefuses)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/wg")))
        GTEST_SKIP() << "wg is not installed";
    const QString key = WireGuardKeyPair::generate().privateKey;
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    QString changed = key;
    // Sets a padding bit as in Checks. The key still decodes to 32 bytes, yet both isValidKey and
    // wg refuse it while wg takes the original, so the two agree on this rule.
    changed[42] = alphabet.at(alphabet.indexOf(key.at(42)) + 1);
    EXPECT_EQ(QByteArray::fromBase64(changed.toLatin1()).size(), 32);
    EXPECT_FALSE(TunnelDraft::isValidKey(changed));
    EXPECT_FALSE(wgPubkey(changed).has_value());
    EXPECT_TRUE(wgPubkey(key).has_value());
}

TEST(TunnelDraft, ConfigurationText)
{
    // Blanks around the fields must not reach the output. Keys from the fixed secret make the
    // expected text exact.
    TunnelDraft draft = validDraft();
    draft.name = QStringLiteral("  office\t");
    draft.address = QStringLiteral(" 10.0.0.2/32 ");
    draft.endpoint = QStringLiteral("\tvpn.example.org:51820");
    draft.keys = WireGuardKeyPair::fromSecret(kAliceSecret);
    ASSERT_EQ(draft.validationError(), std::nullopt);
    EXPECT_EQ(draft.trimmedName(), QStringLiteral("office"));
    const QString withoutDns = QStringLiteral(
                                   "[Interface]\n"
                                   "PrivateKey = ")
                               + draft.keys.privateKey
                               + QStringLiteral(
                                   "\n"
                                   "Address = 10.0.0.2/32\n"
                                   "MTU = 1380\n"
                                   "\n"
                                   "[Peer]\n"
                                   "PublicKey = ")
                               + kPeerKey
                               + QStringLiteral(
                                   "\n"
                                   "Endpoint = vpn.example.org:51820\n"
                                   "AllowedIPs = 0.0.0.0/0, ::/0\n"
                                   "PersistentKeepalive = 25\n");
    // With empty DNS there is no DNS line, and blank-only DNS behaves the same. Otherwise the
    // trimmed value goes on its own line right after Address.
    EXPECT_EQ(draft.configText(), withoutDns);

    draft.dns = QStringLiteral("   ");
    EXPECT_EQ(draft.configText(), withoutDns);

    draft.dns = QStringLiteral(" 10.0.0.1, 1.1.1.1 ");
    QString withDns = withoutDns;
    withDns.replace(QStringLiteral("Address = 10.0.0.2/32\n"),
                    QStringLiteral("Address = 10.0.0.2/32\nDNS = 10.0.0.1, 1.1.1.1\n"));
    EXPECT_EQ(draft.configText(), withDns);
}

// What the form saves, the import and the helper take: no value in it that
// wg-quick would expand.
TEST(TunnelDraft, NothingItSavesHasAValueWgQuickWouldExpand)
{
    const QStringList values = {
        QStringLiteral("10.0.0.2/32"), QStringLiteral("*"),          QStringLiteral("[a]"),
        QStringLiteral("!(x)"),        QStringLiteral("a?b"),        QStringLiteral("$(id)"),
        QStringLiteral("a\\*"),        QStringLiteral("10.0.0.1 *"), QStringLiteral("10.0.0.1\u00a0*"),
        QStringLiteral("~root"),       QStringLiteral("{a,b}"),      QString(QChar(0)) + QStringLiteral("*"),
    };
    int saved = 0;
    // A pointer to member lets one loop set either field.
    for (QString TunnelDraft::*member : {&TunnelDraft::address, &TunnelDraft::dns}) {
        for (const QString& value : values) {
            TunnelDraft draft = validDraft();
            draft.*member = value;
            if (draft.validationError())
                continue;
            ++saved;
            const QByteArray text = draft.configText().toUtf8();
            EXPECT_EQ(ConfigValues::firstExpandingKey(std::string_view(text.constData(), text.size())), std::nullopt)
                << text.constData();
        }
    }
    EXPECT_GT(saved, 0);
}

// Whatever is typed into the form, what it may save carries no line that
// wg-quick would run as root: each field is one value behind a key of the
// form's own, and a field that would start a line of its own is refused.
TEST(TunnelDraft, NoFieldCanWriteACommandLine)
{
    // Covers each kind of line break: LF, CR, CRLF, U+2028, U+0085, form feed and vertical tab,
    // plus a break after a comment sign and one after a NUL. Each value must either be refused or
    // leave no command key in the text.
    const QStringList values = {
        QStringLiteral("PostUp = touch /tmp/x"),
        QStringLiteral("10.0.0.2/32\nPostUp = touch /tmp/x"),
        QStringLiteral("10.0.0.2/32\rPreUp = touch /tmp/x"),
        QStringLiteral("10.0.0.2/32\r\nPreDown=touch /tmp/x"),
        QStringLiteral("a:1\u2028PostDown = touch /tmp/x"),
        QStringLiteral("a:1\u0085PostUp = touch /tmp/x"),
        QStringLiteral("a:1\fPostUp = touch /tmp/x"),
        QStringLiteral("a:1\vPostUp = touch /tmp/x"),
        QStringLiteral("a:1 # \nPostUp = touch /tmp/x"),
        QString(QChar(0)) + QStringLiteral("\nPostUp = touch /tmp/x"),
    };
    const std::vector<std::pair<const char*, QString TunnelDraft::*>> fields = {
        {"name", &TunnelDraft::name},         {"address", &TunnelDraft::address},
        {"DNS", &TunnelDraft::dns},           {"peer key", &TunnelDraft::peerPublicKey},
        {"endpoint", &TunnelDraft::endpoint}, {"allowed networks", &TunnelDraft::allowedIPs},
    };
    int saved = 0;
    for (const auto& [field, member] : fields) {
        for (const QString& value : values) {
            TunnelDraft draft = validDraft();
            draft.*member = value;
            if (draft.validationError())
                continue;
            ++saved;
            const QByteArray text = draft.configText().toUtf8();
            EXPECT_EQ(ConfigCommands::firstCommandKey(std::string_view(text.constData(), text.size())), std::nullopt)
                << field << ": " << text.constData();
        }
    }
    // The one-line value is taken where the field allows it, behind the form's key.
    EXPECT_GT(saved, 0);
}

// Nor a setting through which wg-quick would reach other tunnels' routes or
// root's ports: the fields cannot start a line of their own.
TEST(TunnelDraft, NoFieldCanSetWhatOnlyRootMaySet)
{
    // Same scheme as above, with keys that the scanner counts as root-only.
    const QStringList values = {
        QStringLiteral("FwMark = 51820"),
        QStringLiteral("10.0.0.2/32\nFwMark = 51820"),
        QStringLiteral("10.0.0.2/32\rTable = local"),
        QStringLiteral("a:1\u2028ListenPort = 53"),
        QStringLiteral("a:1\vTable = 51820"),
        QString(QChar(0)) + QStringLiteral("\nListenPort = 53"),
    };
    const std::vector<std::pair<const char*, QString TunnelDraft::*>> fields = {
        {"name", &TunnelDraft::name},         {"address", &TunnelDraft::address},
        {"DNS", &TunnelDraft::dns},           {"peer key", &TunnelDraft::peerPublicKey},
        {"endpoint", &TunnelDraft::endpoint}, {"allowed networks", &TunnelDraft::allowedIPs},
    };
    int saved = 0;
    for (const auto& [field, member] : fields) {
        for (const QString& value : values) {
            TunnelDraft draft = validDraft();
            draft.*member = value;
            if (draft.validationError())
                continue;
            ++saved;
            const QByteArray text = draft.configText().toUtf8();
            EXPECT_EQ(ConfigValues::firstRootOnlyKey(std::string_view(text.constData(), text.size())), std::nullopt)
                << field << ": " << text.constData();
        }
    }
    EXPECT_GT(saved, 0);
}

// Each field is one line of the file, and the helper takes no line longer
// than its bound from a user: the form says so before anything is saved.
TEST(TunnelDraft, AFieldThatMakesTooLongALineIsRefused)
{
    const QString refusal =
        QStringLiteral("Eine Angabe ist zu lang: Jede Zeile der Konfiguration darf höchstens 2048 Byte lang sein.");
    // ASCII values make characters equal bytes. Each field gets a value that fills its line
    // exactly to the bound and must pass; one character more must give the refusal.
    const std::size_t most = ConfigValues::maxLineBytes;
    struct Case {
        const char* what;
        QString TunnelDraft::*member;
        QString key;  // what the form writes before the value
        QString item;
        QString end;
    };
    const Case cases[] = {
        {"allowed networks", &TunnelDraft::allowedIPs, QStringLiteral("AllowedIPs = "), QStringLiteral("10.0.0.0/24, "),
         QStringLiteral("1")},
        {"endpoint", &TunnelDraft::endpoint, QStringLiteral("Endpoint = "), QStringLiteral("a"), QStringLiteral(":1")},
        {"address", &TunnelDraft::address, QStringLiteral("Address = "), QStringLiteral("10.0.0.2/32, "),
         QStringLiteral("1")},
        {"DNS", &TunnelDraft::dns, QStringLiteral("DNS = "), QStringLiteral("10.0.0.1, "), QStringLiteral("1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString value;
        // Adds items while one more still fits with the end, then pads with '1' to the bound. With
        // a bound of 30 and the DNS case: key 6, items of 10 and end 1 give two items (20).
        // Padding is 30 - 6 - 20 - 1 = 3, and the total is 6 + 24 = 30.
        while (static_cast<std::size_t>(c.key.size() + value.size() + c.item.size() + c.end.size()) <= most)
            value += c.item;
        value += QString(static_cast<qsizetype>(most) - c.key.size() - value.size() - c.end.size(), QLatin1Char('1'));
        value += c.end;
        // Confirms the construction reached the bound exactly, so the two checks below sit on
        // either side of it.
        ASSERT_EQ(static_cast<std::size_t>(c.key.size() + value.size()), most);
        TunnelDraft draft = validDraft();
        draft.*c.member = value;
        // If the check fails, value_or prints the unexpected message.
        EXPECT_EQ(draft.validationError(), std::nullopt) << draft.validationError().value_or(QString()).toStdString();
        draft.*c.member = value + QStringLiteral("1");
        EXPECT_EQ(draft.validationError(), refusal);
    }
}

}  // namespace
