// Helpers shared by the fuzz harnesses: the first input byte picks a reader variant, the rest is
// the file; readers that only take a path get the bytes through one scratch file per process.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace fuzz {

struct Input {
    uint8_t selector = 0;
    const uint8_t* data = nullptr;
    std::size_t size = 0;

    std::string text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

inline Input split(const uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    return {data[0], data + 1, size - 1};
}

// The scratch files this process made, removed when the run ends so that runs leave nothing behind.
struct ScratchFiles {
    std::set<std::string> paths;
    ~ScratchFiles() {
        for (const std::string& p : paths) std::remove(p.c_str());
    }
};

// The scratch file's path, with the given extension (readers that choose by extension see it).
inline std::string scratchPath(const char* extension) {
    static ScratchFiles made;
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string path = std::string(dir) + "/dova-fuzz-" + std::to_string(getpid()) + extension;
    made.paths.insert(path);
    return path;
}

inline std::string writeScratch(const uint8_t* data, std::size_t size, const char* extension = ".bin") {
    const std::string path = scratchPath(extension);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fuzz
