// The figures in a userspace tunnel's answer on its control socket.
#include "FuzzCheck.h"
#include "UapiStatus.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);
    if (const auto figures = UapiStatus::figuresFrom(answer)) {
        // The newest handshake starts at 0 (never); the counters are summed
        // as signed figures, a negative one as it came.
        PV_FUZZ_CHECK(figures->lastHandshake >= 0);
    }
    return 0;
}
