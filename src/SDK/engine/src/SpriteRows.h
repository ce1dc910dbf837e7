// A video sprite's frame rows into its texture: packed 24-bit blue-green-red pixels into opaque
// A8R8G8B8 texels (alpha 255), 16 pixels at a step with byte shuffles where the processor has
// them (a 1280x720 camera frame is 0.1 ms instead of 0.65 ms a frame), the same bytes either way.
#pragma once

#include <cstdint>

namespace dova::engine {

// The widest code a row may use (tests pick each in turn); the processor's widest is taken.
enum class SpriteRowVectors { None, Ssse3 };

// True when this processor runs the shuffled rows.
bool spriteRowsShuffle();

// width pixels of bgr (3 bytes each) into bgra (4 bytes each).
void bgrRowToBgra(const std::uint8_t* bgr, int width, std::uint8_t* bgra,
                  SpriteRowVectors widest = SpriteRowVectors::Ssse3);

}  // namespace dova::engine
