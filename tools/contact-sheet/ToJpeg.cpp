// to-jpeg: a picture of a run (a window picture, a contact sheet) as a JPEG file, so that the
// pictures a document carries stay small.
//
//   to-jpeg <picture> <out.jpg> [quality, 1-100: 85]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/Image.h"
#include "image/ImageIO.h"

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: to-jpeg <picture> <out.jpg> [quality, 1-100: 85]\n");
        return 2;
    }
    const int quality = argc == 4 ? std::atoi(argv[3]) : 85;
    if (quality < 1 || quality > 100) {
        std::fprintf(stderr, "to-jpeg: quality %s is not 1-100\n", argv[3]);
        return 2;
    }
    dova::image::Image picture;
    if (dova::image::loadImage(argv[1], picture) != dova::image::ImageError::None) {
        std::fprintf(stderr, "to-jpeg: %s is not a picture\n", argv[1]);
        return 1;
    }
    if (dova::image::saveJpeg(picture, argv[2], quality) != dova::image::ImageError::None) {
        std::fprintf(stderr, "to-jpeg: nothing written to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
