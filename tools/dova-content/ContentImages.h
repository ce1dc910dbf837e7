// The pictures and sounds of the default content: the avatar's textures, backgrounds, skin
// images of the window, smiley pictures, an animated GIF and a wave sound. Everything is drawn
// from formulas, so the build makes the same bytes every time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/Image.h"

namespace content {

// The head's skin in latitude/longitude layout (u across with the front at 0.5, v from the top):
// skin tone, hair, cheeks, lips, nostrils and the shading of the eye sockets.
bool writeSkinTexture(const std::string& path);
// The eyeball with its pole at the front: pupil and iris in the top rows, white below.
bool writeEyeTexture(const std::string& path);

// A scene background: a room with a desk ("studio") or a sky with hills ("outdoor").
dova::image::Image backgroundImage(const std::string& style, int width, int height);

// A flat skin image of the window: rounded panel of `argb` with a lighter rim; `glyph` picks
// a small mark drawn on it (0 none, 1 triangle, 2 square, 3 cross, 4 circle, 5 bars).
dova::image::Image panelImage(int width, int height, uint32_t argb, int glyph);

// The five states of a button's images, in the order the skin files list them, and the colour
// of state `state` (0 to 4) of a button whose normal colour is `argb`.
extern const char* const kButtonStates[5];
uint32_t buttonStateColour(uint32_t argb, int state);

// Smiley pictures with alpha: "glasses", "hat", "stars", "heart", "question", and the faces
// "happy", "sad", "mad", "shocked".
dova::image::Image smileyImage(const std::string& kind, int size);

// The About box picture: a head mark and coloured bands.
dova::image::Image aboutImage(int width, int height);

// Writes an animated GIF (one transparent colour, `delayMs` per frame, looping).
bool writeGif(const std::string& path, const std::vector<dova::image::Image>& frames, int delayMs);

// Writes a 16-bit mono PCM wave of `ms` milliseconds: a chirp rising from `fromHz` to `toHz`.
bool writeWav(const std::string& path, int ms, double fromHz, double toHz);

bool saveImage(const dova::image::Image& img, const std::string& path);

}  // namespace content
