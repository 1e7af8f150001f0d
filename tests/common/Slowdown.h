#pragma once

// How many times slower than a plain build the code under test runs here. The
// sanitizer builds (the sanitize and tsan presets) stretch every system call
// and thread start; a test multiplies the time it allows by this, never what
// it counts, so a bound that holds the helper to "quickly" keeps its meaning.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSlowdown = 3;
#else
inline constexpr int kSlowdown = 1;
#endif
