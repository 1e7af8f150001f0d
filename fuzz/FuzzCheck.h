#pragma once

#include <cstdio>
#include <cstdlib>

// A property of the parser that must hold for every input; a broken one is a
// find like a crash, with the input kept by libFuzzer.
#define PV_FUZZ_CHECK(condition)                                                               \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
