// Images: by content, then named as one of the formats (chosen from the size, so that raw image
// files stay valid seeds), and through the animation reader.
#include <iterator>

#include "FuzzInput.h"
#include "image/ImageIO.h"

using namespace dova::image;

namespace {

void load(const uint8_t* data, std::size_t size, ImageFormat format) {
    Image img;
    const ImageError e = loadImageFromMemory(data, size, img, format);
    if ((e == ImageError::None) != img.isValid()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const ImageFormat kNamed[] = {ImageFormat::Bmp, ImageFormat::Gif,  ImageFormat::Jpeg,
                                         ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Ico,
                                         ImageFormat::Tga, ImageFormat::Pcx};
    load(data, size, ImageFormat::Unknown);
    load(data, size, kNamed[size % std::size(kNamed)]);
    std::vector<AnimationFrame> frames;
    if (loadAnimationFromMemory(data, size, frames) == ImageError::None && frames.empty()) __builtin_trap();
    return 0;
}
