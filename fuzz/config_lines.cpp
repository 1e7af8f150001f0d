// The command and value rules over a configuration's bytes.
#include "ConfigCommands.h"
#include "ConfigValues.h"
#include "FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view configuration(reinterpret_cast<const char*>(data), size);
    if (const auto key = ConfigCommands::firstCommandKey(configuration))
        PV_FUZZ_CHECK(*key == "PreUp" || *key == "PostUp" || *key == "PreDown" || *key == "PostDown");
    const auto value = ConfigValues::firstExpandingKey(configuration);
    if (value)
        PV_FUZZ_CHECK(*value == "Address" || *value == "DNS");
    // A line that wg-quick reads after the others cannot change the verdict on
    // an earlier one: a file refused stays refused with more lines below.
    if (value) {
        std::string longer(configuration);
        longer += "\nAddress = 10.0.0.2/32\n";
        PV_FUZZ_CHECK(ConfigValues::firstExpandingKey(longer).has_value());
    }
    return 0;
}
