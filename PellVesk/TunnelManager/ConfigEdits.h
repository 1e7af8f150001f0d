#pragma once

#include <QString>

#include <optional>

// The rules for the configuration files themselves: the address a row shows
// and the MTU line the switch adds before an up request. Neither fails: a
// file that cannot be read or written is left as it is.
class ConfigEdits {
public:
    ConfigEdits() = delete;

    static constexpr int defaultMTU = 1380;

    // Adds "MTU = 1380" to the [Interface] section when it sets no MTU.
    static void ensureMTU(const QString& path);
    // The first address the file names, without its prefix length.
    static std::optional<QString> parseAddress(const QString& path);
};
