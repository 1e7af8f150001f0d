#pragma once

#include <cstddef>

// What both ends agree on besides the records themselves.
namespace Framing {

inline constexpr const char* socketPath = "/var/run/pellvesk.sock";
inline constexpr char lineFeed = '\n';
// The client reads the answer through one buffer of this size.
inline constexpr std::size_t readChunk = 4096;
// The helper never buffers more than this before the line feed, and gives a
// silent client this long before it drops the connection.
inline constexpr std::size_t maxRequestBytes = 64 * 1024;
inline constexpr int requestReadTimeoutSeconds = 10;
// The largest configuration file the helper accepts.
inline constexpr std::size_t maxConfigBytes = 1024 * 1024;

}  // namespace Framing
