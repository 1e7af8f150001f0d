#include "FormatBytes.h"

#include <array>
#include <charconv>
#include <cmath>

namespace {

constexpr std::array<const char*, 5> units = {"B", "KB", "MB", "GB", "TB"};

// The magnitude of a non-zero count, as an unsigned number (so that the most
// negative count has one too).
QString formatMagnitude(quint64 n)
{
    const double x = double(n);
    const double e = std::log(x) / 6.931471805599453;  // ln 1024
    const int i = int(e);                              // counts ≥ 1 give e in [0, 6.4]
    if (i == 0)
        return QString::number(n) + QStringLiteral(" B");
    const int u = std::min(i, 4);
    const double v = std::ldexp(x, -10 * u);
    // to_chars rounds like printf's "%.1f" but never asks the C locale for the
    // decimal separator.
    std::array<char, 64> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::fixed, 1);
    if (ec != std::errc())
        return QStringLiteral("? ") + QLatin1String(units[u]);
    return QString::fromLatin1(digits.data(), int(end - digits.data())) + QLatin1Char(' ') + QLatin1String(units[u]);
}

}  // namespace

QString formatBytes(qint64 count)
{
    if (count == 0)
        return QStringLiteral("0 B");
    if (count < 0)
        return QStringLiteral("-") + formatMagnitude(quint64(0) - quint64(count));
    return formatMagnitude(quint64(count));
}
