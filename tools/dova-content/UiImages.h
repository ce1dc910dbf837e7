// Pictures of the program's own windows that carry words or stand for a device: the captions of
// the login form's fields and the webcam and video pictures of the options dialog.
#pragma once

#include <cstdint>
#include <string>

#include "image/Image.h"

namespace content {

// A skin image of the window with a caption: the rounded panel of `argb` with `text` centred on
// it in white, bold "Arial" of `pixelHeight`.
dova::image::Image captionImage(int width, int height, uint32_t argb, const std::string& text,
                                int pixelHeight);

// The options dialog's pictures on a flat background of `background` (the colour the dialog
// draws transparent): a webcam on its stand, and a film strip with a play mark.
dova::image::Image webcamImage(int size, uint32_t background);
dova::image::Image videoImage(int size, uint32_t background);

// The About box's picture: the program's mark and name over a light band at the bottom (from `bandTop`),
// where the box writes its blue mail link; its white title line sits just above the band.
dova::image::Image aboutPicture(int width, int height, int bandTop);

// Writes a still GIF whose palette holds the image's own colours exactly (at most 256; a
// picture with more fails), so a mask colour of the reader matches the background byte for byte.
bool writeStillGif(const std::string& path, const dova::image::Image& img);

}  // namespace content
