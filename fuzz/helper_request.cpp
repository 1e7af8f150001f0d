// The helper's reading of one request line.
#include "FuzzCheck.h"
#include "HelperRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto request = HelperRequest::decode(line);
    if (!request)
        return 0;
    // What was read is what the client meant: written again, it reads the same.
    const auto encoded = request->encode();
    PV_FUZZ_CHECK(encoded.has_value());
    const auto again = HelperRequest::decode(*encoded);
    PV_FUZZ_CHECK(again.has_value() && *again == *request);
    return 0;
}
