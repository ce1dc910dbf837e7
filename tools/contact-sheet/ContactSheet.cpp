// contact-sheet: one picture of what the virtual camera showed at chosen moments, for a person to
// look at after a run. Each moment is given as a file whose modification time it is (the run
// script writes one as each effect shows); the frame fed closest to it becomes one tile, left to
// right and top to bottom in the order given.
//
//   contact-sheet <vcam.y4m> <frame-delay file> <out.png> <moment file>...
#include <cstdio>
#include <string>
#include <vector>

#include "VcamFrames.h"
#include "image/Image.h"
#include "image/ImageIO.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: contact-sheet <vcam.y4m> <frame-delay file> <out.png> <moment file>...\n");
        return 2;
    }
    using namespace dova::vcamframes;
    const Y4mFile vcam(argv[1]);
    const std::vector<long long> fed = fedTimes(argv[2]);
    if (!vcam.ok() || vcam.frameCount() == 0 || fed.empty()) {
        std::fprintf(stderr, "contact-sheet: no virtual-camera frames in %s (%s)\n", argv[1], argv[2]);
        return 1;
    }
    const int tiles = argc - 4, columns = tiles < 4 ? tiles : 4, rows = (tiles + columns - 1) / columns;
    constexpr int kGap = 4;
    const int w = vcam.width(), h = vcam.height();
    dova::image::Image sheet(columns * (w + kGap) + kGap, rows * (h + kGap) + kGap);
    sheet.fill(0xFF202020u);
    int placed = 0;
    for (int t = 0; t < tiles; ++t) {
        const long long at = modifiedMs(argv[4 + t]);
        const long long index = at < 0 ? -1 : frameAt(fed, at);
        // Lines and frames are written together; a frame missing from the end is skipped.
        if (index < 0 || std::size_t(index) >= vcam.frameCount()) {
            std::fprintf(stderr, "contact-sheet: no frame for %s\n", argv[4 + t]);
            continue;
        }
        const Picture p = vcam.frame(std::size_t(index));
        if (p.rgb.empty()) continue;
        const int x0 = kGap + (t % columns) * (w + kGap), y0 = kGap + (t / columns) * (h + kGap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* c = p.at(x, y);
                sheet.setArgb(x0 + x, y0 + y,
                              0xFF000000u | std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | c[2]);
            }
        ++placed;
    }
    if (placed == 0 || dova::image::savePng(sheet, argv[3]) != dova::image::ImageError::None) {
        std::fprintf(stderr, "contact-sheet: nothing written to %s\n", argv[3]);
        return 1;
    }
    return 0;
}
