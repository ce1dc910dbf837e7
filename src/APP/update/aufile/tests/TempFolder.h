// A fresh folder under /tmp for one test, removed with its content afterwards (read-only files
// and folders inside included).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/aufile-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto& entry : fs::recursive_directory_iterator(path, error))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
        fs::remove_all(path, error);
    }
    // Writes `bytes` into the file `name` below the folder (making its folders); its full path.
    std::string file(const std::string& name, const std::string& bytes) const {
        std::string full = path + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
        return full;
    }
    std::string path;
};
