// How many times longer a test may wait in this build: CTest passes DOVA_TEST_TIME_SCALE (greater
// than 1 in sanitizer builds, which run the code several times slower). Header-only.
#pragma once

#include <cstdlib>

namespace dova::test {

inline int timeScale() {
    const char* value = std::getenv("DOVA_TEST_TIME_SCALE");
    const int scale = value != nullptr ? std::atoi(value) : 1;
    return scale >= 1 ? scale : 1;
}

// A bound of `ms` milliseconds scaled for this build.
inline int scaledMs(int ms) {
    return ms * timeScale();
}

}  // namespace dova::test
