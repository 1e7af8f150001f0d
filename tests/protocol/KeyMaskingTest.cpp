/*
 * Tests KeyMasking. hideKeys replaces any run of 32 or more key characters (letters, digits, +, -,
 * _ and = padding) with a placeholder. Inside wg's complaint about a key's format, the quoted
 * value is hidden whatever its length. The rest of a line wg calls unrecognized is replaced with
 * its own placeholder. Hiding a second time must change nothing. hideKeyPieces instead hides any
 * piece of 8 or more characters taken from the keys of a given configuration.
 */
#include "KeyMasking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string otherKey = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";
// The placeholders for a hidden key and for a hidden quoted line.
const std::string hidden = "(Schlüssel ausgeblendet)";
const std::string hiddenLine = "(Zeile ausgeblendet)";

// What wg says of a key it cannot read: the value as given, without its "=".
std::string keyFormat(const std::string& value)
{
    return "Key is not the correct length or format: `" + value + "'";
}

// Returns a copy with one character replaced; at must lie inside the text.
std::string withAt(std::string text, std::size_t at, char c)
{
    text[at] = c;
    return text;
}

}  // namespace

TEST(KeyMasking, EveryKeyInATextIsHidden)
{
    ASSERT_EQ(key.size(), 44u);
    // bare is the key without its trailing "=", 43 characters.
    const std::string bare = key.substr(0, 43);
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // Each row pairs a text with what hideKeys must turn it into. The rows run from whole keys to
    // pieces quoted in wg's messages, and end with texts that must stay: 31 characters, or two
    // runs split by a blank.
    const Case cases[] = {
        {"a key alone", key, hidden},
        {"without its =", bare, hidden},
        {"with == padding", bare + "==", hidden},
        {"one character short", key.substr(1), hidden},
        {"32 characters, the shortest run hidden", key.substr(0, 32), hidden},
        {"URL-safe characters", withAt(withAt(key, 3, '-'), 9, '_'), hidden},
        {"glued to the letters of its key name", "PresharedKey" + key, hidden},
        {"after a key name and =", "PrivateKey=" + key, "PrivateKey=" + hidden},
        {"two keys on two lines", key + "\n" + otherKey + "\n", hidden + "\n" + hidden + "\n"},
        {"two keys glued together", key + otherKey, hidden + hidden},
        {"pasted into Address, in ip's complaint", "Error: any valid prefix is expected rather than \"" + key + "\".",
         "Error: any valid prefix is expected rather than \"" + hidden + "\"."},
        // wg quotes a key it cannot read, whatever is wrong with it.
        {"wg: a '!' in place of one character", keyFormat(withAt(bare, 20, '!')), keyFormat(hidden)},
        {"wg: one character dropped", keyFormat(bare.substr(1)), keyFormat(hidden)},
        {"wg: == padding", keyFormat(bare + "="), keyFormat(hidden)},
        {"wg: a PresharedKey without =", keyFormat(otherKey.substr(0, 43)), keyFormat(hidden)},
        {"wg: the first half of a key split over two lines", keyFormat(bare.substr(0, 20)), keyFormat(hidden)},
        {"wg: the second half, a line it does not know", "Line unrecognized: `" + key.substr(20) + "'",
         "Line unrecognized: `" + hiddenLine + "'"},
        {"wg: a misspelt key line", "Line unrecognized: `PresharedKy=" + key + "'",
         "Line unrecognized: `" + hiddenLine + "'"},
        {"wg: a quote inside the quoted line", "Line unrecognized: `a'b" + key.substr(0, 10) + "'",
         "Line unrecognized: `" + hiddenLine + "'"},
        {"wg: both on one line, the first quote to the last",
         "Line unrecognized: `" + key.substr(0, 10) + "' " + keyFormat(key.substr(10, 10)),
         "Line unrecognized: `" + hiddenLine + "'"},
        // Found by the fuzzer: with the later lead's quote taken first, the
        // run glued to that lead took its first word, and hiding again
        // found the other lead and hid more.
        {"wg: a run glued to the second lead", "Line unrecognized: `ab" + std::string(29, '4') + keyFormat("u"),
         "Line unrecognized: `" + hiddenLine + "'"},
        // Found by the fuzzer too: the run takes the lead's first word; it is
        // hidden like any other run of 32, the quotes first.
        {"wg: a run glued to the lead's first word",
         std::string(30, 'v') + "Line unrecognized: `x' Line unrecognized: `y",
         hidden + " unrecognized: `" + hiddenLine + "' Line unrecognized: `" + hiddenLine},
        {"wg: a long run glued to the lead's first word", key + "Line unrecognized: `x'",
         hidden + "Line unrecognized: `" + hiddenLine + "'"},
        {"wg: no closing quote", "Line unrecognized: `" + key.substr(0, 10), "Line unrecognized: `" + hiddenLine},
        {"wg's lines among others",
         keyFormat(bare.substr(5)) + "\nConfiguration parsing error\n[#] ip link delete dev office",
         keyFormat(hidden) + "\nConfiguration parsing error\n[#] ip link delete dev office"},
        {"31 characters stay", key.substr(0, 31), key.substr(0, 31)},
        {"a blank inside: two short runs", key.substr(0, 20) + " " + key.substr(20, 20),
         key.substr(0, 20) + " " + key.substr(20, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string once = KeyMasking::hideKeys(c.text);
        EXPECT_EQ(once, c.expected);
        // Hiding the output again must return it unchanged, so no placeholder and its surroundings
        // may form a new run or quote.
        EXPECT_EQ(KeyMasking::hideKeys(once), once) << "hiding twice changed it";
    }
}

// What wg-quick, ip, resolvconf and the helper say in an ordinary up or down.
TEST(KeyMasking, OrdinaryOutputStaysReadable)
{
    // Tool output from bringing a tunnel up or down, including addresses and paths; each line must
    // come back unchanged.
    const std::string lines[] = {
        "[#] ip link add office type wireguard",
        "[#] wg setconf office /dev/fd/63",
        "[#] ip -4 address add 10.0.0.2/32 dev office",
        "[#] ip -6 address add fd00:1234:5678:9abc::2/128 dev office",
        "[#] ip link set mtu 1380 up dev office",
        "[#] resolvconf -a tun.office -m 0 -x",
        "[#] ip -4 route add 0.0.0.0/0 dev office table 51820",
        "[#] nft -f /dev/fd/63",
        "wg-quick: `office' already exists",
        "wg-quick: `/etc/wireguard/office.conf' does not exist",
        "Warning: `/tmp/pellvesk-a8Qz3k/office.conf' is world accessible",
        "/usr/bin/wg-quick: line 32: resolvconf: command not found",
        "RTNETLINK answers: Operation not permitted",
        "Unable to access interface: Protocol not supported",
        "wg-quick did not finish within 60 s",
        "Config file not allowed: a value wg-quick would expand (Address)",
        "Tunnel pvtest entfernt",
        "",
    };
    // Every line, the empty one included, must be returned exactly as given.
    for (const std::string& line : lines)
        EXPECT_EQ(KeyMasking::hideKeys(line), line);
}

// The configuration's own keys are known: any piece of 8 or more of their
// characters is hidden, however the text cut them up.
TEST(KeyMasking, PiecesOfTheConfigurationsOwnKeysAreHidden)
{
    // The private key is split by a blank into 21 and 23 characters, and the key names are spaced
    // or lower-cased, so the pieces must be taken from these values as written.
    const std::string configuration = "[Interface]\nPrivate Key = " + key.substr(0, 21) + " " + key.substr(21)
                                      + "\n[Peer]\npresharedkey=" + otherKey + "\n";
    struct Case {
        const char* what;
        std::string text;
        std::string shown;
    };
    // Any 8 or more characters of either key are hidden, wherever the text cut them; 7 characters
    // stay, as one row shows.
    const Case cases[] = {
        {"halves cut at a blank (wg-quick on SaveConfig)",
         "wg-quick: `" + key.substr(0, 21) + " " + key.substr(21) + "' is neither true nor false",
         "wg-quick: `" + hidden + " " + hidden + "' is neither true nor false"},
        {"halves cut at a '.' (ip on MTU)", "Error: argument \"" + otherKey.substr(0, 22) + "\" is wrong: \"mtu\"",
         "Error: argument \"" + hidden + "\" is wrong: \"mtu\""},
        {"eight characters from the middle", "x" + otherKey.substr(10, 8) + "y", "x" + hidden + "y"},
        {"the whole key", key, hidden},
        {"seven characters stay", "x" + otherKey.substr(10, 7) + "y", "x" + otherKey.substr(10, 7) + "y"},
        {"nothing of a key", "[#] ip link add office type wireguard", "[#] ip link add office type wireguard"},
        {"two pieces in one line", otherKey.substr(0, 9) + " and " + key.substr(30, 9), hidden + " and " + hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyMasking::hideKeyPieces(c.text, configuration), c.shown);
    }
    // Without keys in the file nothing is hidden; pieces do not reach across two values.
    EXPECT_EQ(KeyMasking::hideKeyPieces(key, "[Interface]\nAddress = 10.0.0.2/32\n"), key);
    // ABCD ends one value and WXYZ starts the next, 4 characters each, so ABCDWXYZ is not a piece
    // of any single value and stays.
    EXPECT_EQ(KeyMasking::hideKeyPieces("ABCDWXYZ", "PrivateKey = xxABCD\nPresharedKey = WXYZxx\n"), "ABCDWXYZ");
}
