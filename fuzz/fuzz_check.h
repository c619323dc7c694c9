// SPDX-License-Identifier: MIT
#pragma once

// The fuzz targets' invariant check: a broken invariant aborts with its place,
// so libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace FuzzCheck {
[[noreturn]] inline void fail(const char *file, int line, const char *what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}
} // namespace FuzzCheck

#define CHECK(cond)                                                                                                    \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            FuzzCheck::fail(__FILE__, __LINE__, #cond);                                                                \
    } while (0)
