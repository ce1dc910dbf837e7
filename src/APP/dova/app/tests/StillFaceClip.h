// A still face for the end-to-end runs: the first frame of the face clip (a photographed face),
// repeated, so that the frames before and after a change are alike and every change is the
// program's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DecodedFile.h"
#include "VcamFrames.h"
#include "support/RgbClip.h"
#include "support/TestData.h"

// After the login steps (ShadowBuild.h): wait for the main window, start the virtual camera (F7).
constexpr const char* kMainWindowSteps = "7900 shown 30000\n8000 key F7\n";

// Writes `folder`/still.mkv: the face for `seconds` at 5 frames a second. `frame`, when given,
// receives the face as it went into the clip.
inline bool writeStillFaceClip(const std::filesystem::path& build, const std::filesystem::path& folder,
                               int seconds, std::string& error, dova::vcamframes::Picture* frame = nullptr) {
    namespace fs = std::filesystem;
    const fs::path photos = folder / "photos", moving = folder / "moving.mkv";
    fs::create_directories(photos);
    std::error_code ec;
    fs::copy_file(dova::test::imageCacheFolder() + "/astronaut.png", photos / "astronaut.png", ec);
    if (ec) {
        error = "no astronaut.png in " + dova::test::imageCacheFolder();
        return false;
    }
    const std::string command = "DOVA_TEST_IMAGES='" + photos.string() + "' '" +
                                (build / "bin/face-clip").string() + "' '" + moving.string() +
                                "' 1 5 1 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "face-clip failed";
        return false;
    }
    const DecodedFile clip = decodeFile(moving.string());
    if (!clip.ok || clip.frames.empty()) {
        error = "face-clip's clip does not decode: " + clip.error;
        return false;
    }
    const std::vector<std::uint8_t> still = clip.frames[0];
    if (frame) *frame = dova::vcamframes::Picture{clip.width, clip.height, still};
    return dova::test::writeRgbClip((folder / "still.mkv").string(), clip.width, clip.height, seconds * 5, 5,
                                    [&](int) { return still; });
}
