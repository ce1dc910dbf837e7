// A still face for the end-to-end runs: the first frame of the face clip (a photographed face),
// repeated, so that the frames before and after a change are alike and every change is the
// program's.
#pragma once

#include <algorithm>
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

// A camera picture as the virtual camera (width x height) shows it as the live video: the picture
// fills the main window's 640 x 400 view and is cut at two sides, and the virtual camera takes the
// middle of the view at its own shape (nearest pixel).
inline dova::vcamframes::Picture asShownByTheVirtualCamera(const dova::vcamframes::Picture& p,
                                                           int width = 320, int height = 240) {
    constexpr double kViewW = 640, kViewH = 400;
    // The part of a w x h picture that fills a target of aspect a: x0, y0, width, height.
    const auto crop = [](double w, double h, double a) {
        struct {
            double x0 = 0, y0 = 0, w = 0, h = 0;
        } c{0, 0, w, h};
        if (w / h > a) c.w = h * a, c.x0 = (w - c.w) / 2;
        if (w / h < a) c.h = w / a, c.y0 = (h - c.h) / 2;
        return c;
    };
    const auto inView = crop(p.width, p.height, kViewW / kViewH);
    const auto ofView = crop(kViewW, kViewH, double(width) / height);
    dova::vcamframes::Picture out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double vx = ofView.x0 + (x + 0.5) / width * ofView.w;
            const double vy = ofView.y0 + (y + 0.5) / height * ofView.h;
            const int sx = std::min(p.width - 1, int(inView.x0 + vx / kViewW * inView.w));
            const int sy = std::min(p.height - 1, int(inView.y0 + vy / kViewH * inView.h));
            std::copy_n(p.at(sx, sy), 3, out.rgb.data() + (std::size_t(y) * width + x) * 3);
        }
    return out;
}
