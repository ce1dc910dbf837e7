// Where the real test photos are: scripts/install-deps.sh unpacks them into a cache
// folder (DOVA_TEST_IMAGES overrides it). Header-only, so tests and tools that do
// not link the support library can use it.
#pragma once

#include <cstdlib>
#include <string>

namespace dova::test {

inline std::string imageCacheFolder() {
    if (const char* folder = std::getenv("DOVA_TEST_IMAGES")) return folder;
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != 0) {
        base = cache;
    } else if (const char* home = std::getenv("HOME")) {
        base = std::string(home) + "/.cache";
    }
    return base + "/dova-test-data/skimage";
}

// The face photos of several packages that the tracker's models train on and
// are evaluated with (DOVA_FACE_PHOTOS overrides the folder).
inline std::string facePhotoFolder() {
    if (const char* folder = std::getenv("DOVA_FACE_PHOTOS")) return folder;
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != 0) {
        base = cache;
    } else if (const char* home = std::getenv("HOME")) {
        base = std::string(home) + "/.cache";
    }
    return base + "/dova-test-data/faces";
}

}  // namespace dova::test
