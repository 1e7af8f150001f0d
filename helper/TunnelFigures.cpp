#include "TunnelFigures.h"

#include "Text.h"

#include <cstdint>
#include <limits>

namespace {

// Counters are far below this, but a sum of what a tunnel reports must never overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

}  // namespace

void TunnelFigures::takeHandshake(std::string_view seconds)
{
    if (const auto value = Text::parseInt64(seconds); value && *value > m_status.lastHandshake)
        m_status.lastHandshake = *value;
}

void TunnelFigures::addReceived(std::string_view bytes)
{
    m_status.rxBytes = saturatingAdd(m_status.rxBytes, Text::parseInt64(bytes).value_or(0));
}

void TunnelFigures::addSent(std::string_view bytes)
{
    m_status.txBytes = saturatingAdd(m_status.txBytes, Text::parseInt64(bytes).value_or(0));
}
