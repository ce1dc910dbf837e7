// Shared helpers of the face builder tests: the generated content folder as
// application root, scratch folders and the real-photo location.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestData.h"
#include "base/Path.h"

namespace fbtest {

inline const std::string& ContentDir() {
    static const std::string dir = DOVA_FACEGEN_CONTENT_DIR;
    return dir;
}

// The content folder becomes the application root ("RES/...", "featurePtConfig.txt").
inline void UseContentRoot() {
    dova::setAppRoot(ContentDir());
}

inline std::filesystem::path ScratchRoot() {
    return std::filesystem::temp_directory_path() / ("facebuilder_tests_" + std::to_string(::getpid()));
}

// The process's scratch folders go when the test program ends.
struct ScratchCleaner {
    ~ScratchCleaner() {
        std::error_code ec;
        std::filesystem::remove_all(ScratchRoot(), ec);
    }
};
inline ScratchCleaner scratchCleaner;

inline std::filesystem::path Scratch(const std::string& name) {
    const auto dir = ScratchRoot() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string TestImageDir() {
    return dova::test::imageCacheFolder();
}

inline std::string ReadBytes(const std::filesystem::path& p) {
    std::string s;
    dova::readFile(p.string(), s);
    return s;
}

}  // namespace fbtest
