#pragma once

#include "VeskColor.h"

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>

// The maker's apps that host the kit. A product's name is its display word
// followed by the brand word "Vesk" ("PellVesk" for pell).
//
//     VeskApp app = VeskApp::pell;
//     app.prefix();                       // "Pell"
//     app.color().resolve(widget);        // light or dark accent
class VeskApp {
public:
    enum Case : std::uint8_t { nova, orrin, plume, pell };

    struct Tile {
        quint32 top;
        quint32 bottom;
        friend constexpr bool operator==(Tile, Tile) = default;
    };

    constexpr VeskApp(Case value) noexcept
        : m_value(value)
    {}

    constexpr Case value() const noexcept { return m_value; }
    constexpr int index() const noexcept { return static_cast<int>(m_value); }

    static constexpr std::array<VeskApp, 4> allCases() noexcept { return {nova, orrin, plume, pell}; }

    // The display word: "Nova", "Orrin", "Plume", "Pell".
    QString prefix() const;
    // The display word followed by "Vesk".
    QString productName() const;
    // The accent colour that tints the product's views; a new value each call.
    VeskColor color() const;
    // The product's tile colours (0xRRGGBB).
    Tile tile() const;
    // Makes color() the accent of the shared widgets (switches, prominent
    // buttons, accents) for the rest of the run; the program does this once,
    // before its first window.
    void tintWidgets() const;

    friend constexpr bool operator==(VeskApp, VeskApp) = default;

private:
    Case m_value;
};

static_assert(sizeof(VeskApp) == 1);

inline size_t qHash(VeskApp app, size_t seed = 0) noexcept
{
    return ::qHash(app.index(), seed);
}
