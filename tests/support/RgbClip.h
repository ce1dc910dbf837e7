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

}  // namespace dova::test
