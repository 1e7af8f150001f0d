// The figures of kernel tunnels in one "wg show all dump".
#include "FuzzCheck.h"
#include "KernelDump.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view dump(reinterpret_cast<const char*>(data), size);
    // The names the seeds use, and one that is a prefix of another.
    const std::set<std::string> interfaces = {"wg0", "wgk", "wgk2", "utun5", "pvtest", "w"};
    for (const auto& [name, figures] : KernelDump::figuresFrom(dump, interfaces)) {
        PV_FUZZ_CHECK(interfaces.count(name) == 1);
        PV_FUZZ_CHECK(figures.lastHandshake >= 0);  // 0: never; the counters are signed
    }
    return 0;
}
