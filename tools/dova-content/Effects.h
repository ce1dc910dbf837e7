// The default content that moves or is protected: movies (a Matroska movie with alpha and sound,
// written through FFmpeg's libraries), the avatar's keyframe animation in the engine's binary
// form, the default 3D accessory object, and pictures protected with a package key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/Image.h"

namespace content {

// Writes a Matroska movie of `frames` (all of one size; FFV1 keeps their alpha) at `fps` frames a
// second, with `sound` (16-bit mono 44100 Hz) as its sound track when not empty. The same input
// gives the same bytes.
bool writeMovie(const std::string& path, const std::vector<dova::image::Image>& frames, int fps,
                const std::vector<int16_t>& sound);

// The bubbles overlay: bubbles rising over a transparent picture, with a bubbling sound.
bool writeBubblesMovie(const std::string& path);

// A scene background that moves: the outdoor picture with clouds drifting across it.
bool writeCloudsMovie(const std::string& path);

// Saves `image` as a JPEG protected with the package key `key` (empty: the key of content that
// has none), as the view reads protected backgrounds (".djv").
bool writeProtectedJpeg(const dova::image::Image& image, const std::string& path, const std::string& key);

// The avatar's animation "Bounce" (the whole head hops twice), in the engine's binary form.
bool writeBounceAnimation(const std::string& path);
// The key time of the animation's last key, in the model's ticks.
constexpr int kBounceTicks = 9600;

// The default 3D accessory object: a square plane whose mesh "pPlaneShape1" carries the picture
// that a plane accessory puts on it, its own picture and its 3DO.xml.
bool writeDefaultObject(const std::string& folder);

}  // namespace content
