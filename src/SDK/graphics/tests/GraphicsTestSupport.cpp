/*
 * Gives the graphics tests a throwaway folder and whole-file reads and writes in binary mode, so
 * that a fixture can fill a folder, compare its bytes and delete it again.
 */
#include "GraphicsTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace gfxtest {

std::string makeTempDir(const std::string& tag) {
    static int serial = 0;
    auto dir = std::filesystem::temp_directory_path() /
               ("dova_gfx_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    // Process ids come round again, so a folder left by an earlier run would otherwise bring its
    // files into the test.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

void removeTree(const std::string& path) {
    // The error_code overload keeps a failed delete from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

}  // namespace gfxtest
