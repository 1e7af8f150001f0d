#include "KeyMasking.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
const std::string otherKey = "HIgo9xNzJMWLKASShiTqIybxZ0U3wGLiUeJ1PKf8ykw=";
const std::string hidden = "(Schlüssel ausgeblendet)";

}  // namespace

TEST(KeyMasking, EveryKeyInATextIsHidden)
{
    ASSERT_EQ(key.size(), 44u);
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"a key alone", key, hidden},
        {"wg's complaint about a misspelt line", "Line unrecognized: `PresharedKy=" + key + "'",
         "Line unrecognized: `PresharedKy=" + hidden + "'"},
        {"glued to the letters of its key name", "PresharedKey" + key, "PresharedKey" + hidden},
        {"two keys on two lines", key + "\n" + otherKey + "\n", hidden + "\n" + hidden + "\n"},
        {"two keys glued together", key + otherKey, hidden + hidden},
        {"a longer Base64 run ending in =", "AAAA" + key, "AAAA" + hidden},
        {"one character short", key.substr(1), key.substr(1)},
        {"no = at the end", key.substr(0, 43) + "A", key.substr(0, 43) + "A"},
        {"a blank inside", key.substr(0, 20) + " " + key.substr(20), key.substr(0, 20) + " " + key.substr(20)},
        {"no key at all", "[#] ip link add office type wireguard", "[#] ip link add office type wireguard"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyMasking::hideKeys(c.text), c.expected);
    }
}
