// Bounds for "this input must not hang" checks. A sanitizer build runs the same work many
// times slower, so the bound grows with it instead of failing a correct build.
#pragma once

#include <chrono>

namespace dova::test {

constexpr int sanitizerSlowdown() {
#if defined(__SANITIZE_THREAD__)
    return 10;
#elif defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

// The bound a hang guard allows for work that takes well under `seconds` in a plain build.
constexpr std::chrono::seconds hangBound(int seconds) {
    return std::chrono::seconds(seconds * sanitizerSlowdown());
}

}  // namespace dova::test
