// Video material made at test time with FFmpeg: a clip whose frames carry
// their number in the pixels, and single JPEG pictures for MJPEG cameras.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dova::test {

// Frame n of a numbered clip, top-down RGB: the top quarter red, the bottom
// quarter blue, the middle gray at numberedGray(n).
int numberedGray(int n);
std::vector<std::uint8_t> numberedFrameRgb(int n, int width, int height);

// Reads the frame number from a bottom-up BGR frame; -1 when the red top /
// blue bottom layout is not there (e.g. the frame is upside down).
int frameNumberOfBottomUpBgr(const std::uint8_t* bgr, int width, int height);

// Writes frames 0..count-1 at fps as a lossless clip (FFV1 in Matroska).
bool writeNumberedClip(const std::string& path, int width, int height, int count, int fps);

// A baseline JPEG of a top-down RGB picture.
std::vector<std::uint8_t> encodeJpeg(const std::vector<std::uint8_t>& rgb, int width, int height);

}  // namespace dova::test
