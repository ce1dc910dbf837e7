// A private temporary folder per test, removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TestDir {
public:
    // Pid and counter keep names apart between processes and tests; a leftover folder from an
    // earlier process with the same pid is cleared first.
    TestDir() {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("markup_tests_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TestDir() {
        std::error_code ec;
        // With ec a failed removal is ignored instead of throwing from a destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    std::string path(const std::string& name = "") const { return (m_path / name).string(); }

    static void write(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, so a golden comparison fails on it.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::filesystem::path m_path;
};
