// A lossless clip (FFV1 in Matroska) of frames a test makes, for playing
// chosen pictures through the file source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dova::test {

// frameRgb(n) gives frame n as top-down RGB, width x height x 3 bytes.
bool writeRgbClip(const std::string& path, int width, int height, int count, int fps,
                  const std::function<std::vector<std::uint8_t>(int)>& frameRgb);

// The same frames as a webcam of this size sends them: uncompressed YUYV 4:2:2,
// so playing the clip costs what a camera's frames cost, not a decoder's work.
bool writeCameraClip(const std::string& path, int width, int height, int count, int fps,
                     const std::function<std::vector<std::uint8_t>(int)>& frameRgb);

}  // namespace dova::test
