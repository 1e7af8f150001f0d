/*
 * Tests the JSON wire protocol between client and helper. HelperRequest and HelperResponse decode
 * strictly: wrong value types, unknown or differently cased commands, non-object roots, truncated
 * input and bytes that are not UTF-8 all yield an empty optional. Unknown keys are skipped and
 * null counts as an absent field. Encoding writes one line with the fields in a fixed order, and
 * that line decodes back to an equal value. Invalid UTF-8 makes encode return an empty result
 * rather than throw. The Utf8 helpers are checked as well: isValidUtf8 rejects malformed
 * sequences, and withReplacementCharacters turns each ill-formed piece into U+FFFD so its result
 * always validates.
 */
#include "HelperRequest.h"
#include "HelperResponse.h"
#include "Utf8.h"

#include <gtest/gtest.h>

namespace {

using Command = HelperRequest::Command;

// One decode case. decodes says whether decode must yield a value; command, configPath and
// interfaceName are compared only when it does, so failing cases leave them defaulted.
struct RequestCase {
    const char* json;
    bool decodes;
    Command command;
    std::optional<std::string> configPath;
    std::optional<std::string> interfaceName;
};

// gtest finds this overload by argument lookup and prints a failing case as its JSON text instead
// of the struct's raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.json;
}

class RequestDecode : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestDecode, FollowsTheStrictReader)
{
    const auto& c = GetParam();
    const auto r = HelperRequest::decode(c.json);
    // ASSERT ends the case on a mismatch, and the early return covers expected failures, so the
    // dereferences below only run on an engaged optional.
    ASSERT_EQ(r.has_value(), c.decodes) << c.json;
    if (!r)
        return;
    EXPECT_EQ(r->command, c.command);
    EXPECT_EQ(r->configPath, c.configPath);
    EXPECT_EQ(r->interfaceName, c.interfaceName);
}

// Covers key order, case-sensitive command names, null read as absent, ignored extra keys, wrong
// value types, array and string roots, truncated and empty input, escaped slashes unescaped to
// plain ones, and a raw non-UTF-8 byte. Case names are case0, case1 and so on, by index.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestDecode,
    ::testing::Values(
        RequestCase{R"({"command":"status"})", true, Command::status, {}, {}},
        RequestCase{R"({"command":"up","configPath":"/x.conf"})", true, Command::up, "/x.conf", {}},
        RequestCase{R"({"configPath":"/x.conf","command":"down"})", true, Command::down, "/x.conf", {}},
        RequestCase{R"({"command":"teardown","interfaceName":"office"})", true, Command::teardown, {}, "office"},
        RequestCase{R"({"command":"UP","configPath":"/x.conf"})", false, {}, {}, {}},
        RequestCase{R"({"command":"restart"})", false, {}, {}, {}},
        RequestCase{R"({"command":"up","configPath":null})", true, Command::up, {}, {}},
        RequestCase{R"({"command":"status","configPath":"/x.conf","extra":1})", true, Command::status, "/x.conf", {}},
        RequestCase{R"({"command":"up","configPath":1})", false, {}, {}, {}},
        RequestCase{R"({"command":"up","interfaceName":["a"]})", false, {}, {}, {}},
        RequestCase{R"({"command":null})", false, {}, {}, {}}, RequestCase{R"({})", false, {}, {}, {}},
        RequestCase{R"(["status"])", false, {}, {}, {}}, RequestCase{R"("status")", false, {}, {}, {}},
        RequestCase{R"({"command":"status")", false, {}, {}, {}}, RequestCase{"", false, {}, {}, {}},
        RequestCase{R"({"command":"up","configPath":"\/etc\/wg.conf"})", true, Command::up, "/etc/wg.conf", {}},
        RequestCase{"{\"command\":\"up\",\"configPath\":\"/a\xff\"}", false, {}, {}, {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(RequestEncode, KeepsFieldOrderAndEscapesLineFeeds)
{
    // The line feed inside configPath must go out as the two characters backslash and n. That
    // keeps the request on one line, as the find below checks, and it still decodes to an equal
    // value.
    HelperRequest r{Command::teardown, "/a\nb", "office"};
    EXPECT_EQ(r.encode().value(), R"({"command":"teardown","configPath":"/a\nb","interfaceName":"office"})");
    EXPECT_EQ(r.encode()->find('\n'), std::string::npos);
    EXPECT_EQ(HelperRequest::decode(*r.encode()).value(), r);
    // With both optionals absent, their keys are left out rather than written as null.
    EXPECT_EQ(HelperRequest{Command::status}.encode().value(), R"({"command":"status"})");
}

TEST(RequestEncode, InvalidUtf8IsAnEncodingFailureNotAThrow)
{
    // The explicit length 5 keeps the trailing byte in the string; encode reports it with an empty
    // optional instead of throwing.
    HelperRequest r{Command::up, std::string("/bad\xc3", 5), {}};
    EXPECT_FALSE(r.encode().has_value());
}

// For responses only the success of decode is checked; field values are covered by the round trips
// further down.
struct ResponseCase {
    const char* json;
    bool decodes;
};

void PrintTo(const ResponseCase& c, std::ostream* os)
{
    *os << c.json;
}

class ResponseDecode : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseDecode, FollowsTheStrictReader)
{
    EXPECT_EQ(HelperResponse::decode(GetParam().json).has_value(), GetParam().decodes) << GetParam().json;
}

// success is the only required key and must be a boolean. exitCode must be an integer that fits a
// signed 64-bit value: 9223372036854775807 passes, one more fails, and 1.0 or 1e2 are refused.
// activeTunnels must be an array of strings. Each tunnelStatus entry needs integer lastHandshake,
// rxBytes and txBytes, inside an object, not an array. Null counts as absent and unknown keys are
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseDecode,
    ::testing::Values(
        ResponseCase{R"({"success":false})", true}, ResponseCase{R"({"success":true,"exitCode":0})", true},
        ResponseCase{R"({"success":true,"exitCode":"0"})", false}, ResponseCase{R"({"exitCode":0})", false},
        ResponseCase{R"({"success":"true"})", false},
        ResponseCase{R"({"success":true,"exitCode":9223372036854775807})", true},
        ResponseCase{R"({"success":true,"exitCode":-9223372036854775808})", true},
        ResponseCase{R"({"success":true,"exitCode":9223372036854775808})", false},
        ResponseCase{R"({"success":true,"exitCode":1.0})", false},
        ResponseCase{R"({"success":true,"exitCode":1e2})", false},
        ResponseCase{R"({"success":true,"output":null,"exitCode":null})", true},
        ResponseCase{R"({"success":true,"activeTunnels":"a"})", false},
        ResponseCase{R"({"success":true,"activeTunnels":[1]})", false},
        ResponseCase{R"({"success":true,"tunnelStatus":{"a":{"rxBytes":1,"txBytes":2}}})", false},
        ResponseCase{R"({"success":true,"tunnelStatus":{"a":{"lastHandshake":0,"rxBytes":1.5,"txBytes":2}}})", false},
        ResponseCase{R"({"success":true,"tunnelStatus":[]})", false},
        ResponseCase{R"({"success":true,"unknown":{"x":[1,2]}})", true}, ResponseCase{"", false},
        ResponseCase{"[]", false}, ResponseCase{"null", false}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ResponseEncode, StatusAnswerMatchesTheWireForm)
{
    HelperResponse r;
    r.success = true;
    r.activeTunnels = std::vector<std::string>{"office"};
    // The TunnelStatus values are given as lastHandshake, rxBytes, txBytes, matching the key order
    // in the expected text.
    r.tunnelStatus = std::map<std::string, TunnelStatus>{{"office", {1700000000, 1024, 2048}}};
    EXPECT_EQ(
        r.encode().value(),
        R"({"success":true,"activeTunnels":["office"],"tunnelStatus":{"office":{"lastHandshake":1700000000,"rxBytes":1024,"txBytes":2048}}})");
    // The encoded status answer must decode back to an equal response.
    EXPECT_EQ(HelperResponse::decode(*r.encode()).value(), r);
}

TEST(ResponseEncode, EmptyListAndMapArePresentAndOptionalsAbsent)
{
    HelperResponse r;
    r.success = true;
    // Engaged but empty containers are still written, as [] and {}; disengaged optionals are left
    // out entirely.
    r.activeTunnels = std::vector<std::string>{};
    r.tunnelStatus = std::map<std::string, TunnelStatus>{};
    EXPECT_EQ(r.encode().value(), R"({"success":true,"activeTunnels":[],"tunnelStatus":{}})");

    HelperResponse up;
    up.success = false;
    up.output = "out";
    up.error = "err";
    up.exitCode = -1;
    // exitCode -1 goes out as a plain negative integer, and the fields follow the order output,
    // error, exitCode.
    EXPECT_EQ(up.encode().value(), R"({"success":false,"output":"out","error":"err","exitCode":-1})");
    // failure sets success to false and fills only error.
    EXPECT_EQ(HelperResponse::failure("Invalid request").encode().value(),
              R"({"success":false,"error":"Invalid request"})");
}

TEST(ResponseEncode, InvalidUtf8DoesNotThrow)
{
    // An invalid byte in error makes encode return empty instead of throwing.
    auto r = HelperResponse::failure(std::string("\xfe", 1));
    EXPECT_FALSE(r.encode().has_value());
}

TEST(Utf8, RejectsMalformedSequences)
{
    // Valid multi-byte text and the empty string pass; each malformed form below must be refused
    // on its own.
    EXPECT_TRUE(isValidUtf8("wg0 Büro €"));
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_FALSE(isValidUtf8(std::string("\xc3", 1)));
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));          // overlong "/"
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(isValidUtf8("\xf4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(isValidUtf8("\x80"));
    EXPECT_TRUE(isValidUtf8("\xf0\x9f\x94\x91"));  // U+1F511, the largest form
    EXPECT_FALSE(isValidUtf8("\xe0\x80\xaf"));     // overlong, three bytes
    EXPECT_FALSE(isValidUtf8("\xf5\x80\x80\x80"));
}

// wg-quick's complaint with one stray byte in it must keep every other
// character, and what comes out is always text the answer can carry.
TEST(Utf8, IllFormedPiecesBecomeReplacementCharacters)
{
    // The replacement character in UTF-8, used to build the expected outputs.
    const std::string r = "\xef\xbf\xbd";  // U+FFFD
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The number of U+FFFD shows how input is split. A sequence cut short becomes one replacement
    // for all its bytes. An overlong form, a surrogate or a value above U+10FFFF gives one
    // replacement per byte: two, three and four. NUL passes through unchanged.
    const Case cases[] = {
        {"valid text unchanged", "Büro € \xf0\x9f\x94\x91", "Büro € \xf0\x9f\x94\x91"},
        {"one Latin-1 byte in a line", "RTNETLINK answers: Datei existiert bereits (B\xfcro)",
         "RTNETLINK answers: Datei existiert bereits (B" + r + "ro)"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"a character cut off at the end", "ab\xe2\x82", "ab" + r},
        {"a character cut off before an ASCII byte", "\xe2\x82z", r + "z"},
        {"two bytes that cannot start anything", "\xff\xfe", r + r},
        {"an overlong slash: each byte on its own", "\xc0\xaf", r + r},
        {"a surrogate: its lead alone, then each other byte", "\xed\xa0\x80", r + r + r},
        {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = withReplacementCharacters(c.bytes);
        EXPECT_EQ(out, c.text);
        // Whatever the input, the output must itself be valid UTF-8.
        EXPECT_TRUE(isValidUtf8(out));
    }
}

}  // namespace
