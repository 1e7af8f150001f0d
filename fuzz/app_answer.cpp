// The application's reading of a helper answer: the decode, then the text
// the menu shows and the console log keeps.
#include "FuzzCheck.h"
#include "HelperAnswerText.h"
#include "HelperResponse.h"
#include "KeyMasking.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool isKeyCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
           || c == '_' || c == '-';
}

// No run of 32 key characters is left.
bool showsNoKey(const std::string& text)
{
    std::size_t run = 0;
    for (const char c : text) {
        run = isKeyCharacter(c) ? run + 1 : 0;
        if (run >= 32)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (const auto response = HelperResponse::decode(line)) {
        const QString shown = HelperAnswerText::of(*response);
        PV_FUZZ_CHECK(showsNoKey(shown.toStdString()));
        const auto encoded = response->encode();
        PV_FUZZ_CHECK(encoded.has_value());
        PV_FUZZ_CHECK(HelperResponse::decode(*encoded) == response);
    }
    const std::string text(line);
    const std::string hidden = KeyMasking::hideKeys(text);
    PV_FUZZ_CHECK(showsNoKey(hidden));
    PV_FUZZ_CHECK(KeyMasking::hideKeys(hidden) == hidden);
    PV_FUZZ_CHECK(showsNoKey(HelperAnswerText::shown(text).toStdString()));
    return 0;
}
