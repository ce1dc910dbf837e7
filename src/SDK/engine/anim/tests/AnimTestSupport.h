/*
 * Helpers for the animation tests: scratch files, short key builders, a frame in a known pose and
 * a matrix comparison with a tolerance.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "engine/AnimationNode.h"

namespace animtest {

// A folder of its own per test binary run, removed at exit.
inline std::string tempPath(const std::string& name) {
    static const std::filesystem::path dir = [] {
        // Memory-backed when the machine has it: the fuzz loops write many small files.
        std::error_code ec;
        const std::filesystem::path root = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        // The process id keeps test binaries that run at the same time out of each other's folder.
        auto d = root / ("anim_tests_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        // Keeps its own copy of the path, because `dir` finishes construction later and so is
        // destroyed first. The error_code overload keeps remove_all from throwing in a destructor.
        static struct Cleanup {
            std::filesystem::path p;
            ~Cleanup() {
                std::error_code ec;
                std::filesystem::remove_all(p, ec);
            }
        } cleanup{d};
        return d;
    }();
    return (dir / name).string();
}

// A file that cannot be opened reads as an empty string.
inline std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes w first, as the text format does, while RotationKey stores it last. The 0 is holdUntil,
// meaning no hold.
inline RotationKey rot(uint32_t t, float w, float x, float y, float z) {
    return RotationKey{t, 0, x, y, z, w};
}
inline VectorKey vec(uint32_t t, float x, float y, float z) {
    return VectorKey{t, 0, x, y, z};
}

inline MatrixKey matKey(uint32_t t, const D3DXMATRIX& m) {
    MatrixKey k{t, 0, {}};
    for (int i = 0; i < 16; ++i) k.m[i] = static_cast<const float*>(m)[i];
    return k;
}

// A frame in identity pose that the test owns.
struct TestFrame : MeshFrame {
    TestFrame() : MeshFrame{} {
        D3DXMatrixIdentity(&TransformationMatrix);
        D3DXMatrixIdentity(&combinedMatrix);
        D3DXMatrixIdentity(&savedPoseMatrix);
        D3DXMatrixIdentity(&asLoadedMatrix);
    }
};

inline ::testing::AssertionResult matrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f) {
    for (int i = 0; i < 16; ++i) {
        const float x = static_cast<const float*>(a)[i], y = static_cast<const float*>(b)[i];
        // Written as a negated <= so that a NaN difference fails; a plain > would let it pass.
        if (!(std::fabs(x - y) <= tol))
            return ::testing::AssertionFailure() << "element " << i << ": " << x << " vs " << y;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace animtest
