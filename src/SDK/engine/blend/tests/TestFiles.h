#pragma once
// Scratch folder and file helpers for the blend tests.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace blendtest {

// Every test's scratch folders live under one per process, removed when the process ends.
inline const std::filesystem::path& scratchRoot() {
    static const struct Root {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("dova_blend_" + std::to_string(::getpid()));
        ~Root() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } root;
    return root.path;
}

inline std::filesystem::path scratch(const std::string& name) {
    auto dir = scratchRoot() /
               (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace blendtest
