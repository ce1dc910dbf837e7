// CImageWrapper over the platform image layer: every frame of the file is kept bottom-up, and
// the 30 ms grid maps onto them by their delays.
#include "graphicaccessory/ImageWrapper.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/ImageIO.h"

namespace quandel {

// The object behind a handle: Open allocates it and Close deletes it. Each grid entry must be a
// valid index into frames, and GetFrame divides by the grid's size, so the grid must not be empty.
struct ImageHandleData {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;  // source frames, BGRA bottom-up
    std::vector<int> grid;                     // grid frame -> source frame
};

namespace {
std::atomic<ImageWrapperMaker> g_imageMaker{nullptr};
}

void setImageWrapperMaker(ImageWrapperMaker maker) {
    g_imageMaker.store(maker);
}

ImageWrapperInterface* newImageWrapper() {
    // Loaded once, so the pointer tested is the one called even if another thread sets a new maker
    // in between.
    const ImageWrapperMaker maker = g_imageMaker.load();
    return maker ? maker() : new CImageWrapper;
}

}  // namespace quandel

bool CImageWrapper::Open(const char* path, HIMAGEWRAPPER* image) {
    if (!image) return false;
    *image = nullptr;
    if (!path) return false;
    std::vector<dova::image::AnimationFrame> source;
    if (dova::image::loadAnimation(path, source) != dova::image::ImageError::None || source.empty())
        return false;
    // Owned here until release() at the end, so an early return frees the frames already
    // converted.
    auto data = std::make_unique<quandel::ImageHandleData>();
    data->width = source.front().image.width();
    data->height = source.front().image.height();
    long long lengthUs = 0;
    std::vector<long long> startsUs;
    for (const auto& f : source) {
        // Every frame of an animation is a full canvas of the first one's size.
        if (f.image.width() != data->width || f.image.height() != data->height) return false;
        data->frames.push_back(f.image.toBgra32(true));
        if (data->frames.back().empty()) return false;
        startsUs.push_back(lengthUs);
        // A negative delay counts as zero, which keeps the start times from ever decreasing.
        // Delays of 100 and 50 ms give starts of 0 and 100000 and a length of 150000.
        lengthUs += static_cast<long long>(std::max(f.delayMs, 0)) * 1000;
    }
    const int count = quandel::gridFrameCount(lengthUs);
    data->grid.resize(static_cast<std::size_t>(count));
    // Never moves back, since grid times only grow. With starts of 0 and 100000, steps 0 to 3 (up
    // to 90000) take frame 0 and step 4 (120000) takes frame 1.
    std::size_t src = 0;
    for (int n = 0; n < count; ++n) {
        const long long t = n * quandel::kFrameStepUs;
        while (src + 1 < startsUs.size() && startsUs[src + 1] <= t) ++src;
        data->grid[static_cast<std::size_t>(n)] = static_cast<int>(src);
    }
    *image = data.release();
    return true;
}

bool CImageWrapper::GetInfo(HIMAGEWRAPPER image, int* width, int* height, int* bitsPerPixel,
                            int* frameCount) {
    if (!image) return false;
    if (width) *width = image->width;
    if (height) *height = image->height;
    if (bitsPerPixel) *bitsPerPixel = 32;
    // Counts grid steps, not source frames.
    if (frameCount) *frameCount = static_cast<int>(image->grid.size());
    return true;
}

// The pointer handed out is into the handle's own storage: it is valid until Close, and the caller
// must not free it.
bool CImageWrapper::GetFrame(HIMAGEWRAPPER image, int frame, unsigned char** pixels) {
    if (!image || !pixels) return false;
    const int count = static_cast<int>(image->grid.size());
    // Wraps both ways: with 5 steps, frame 7 gives 2 and frame -1 gives 4.
    const int n = ((frame % count) + count) % count;
    *pixels = image->frames[static_cast<std::size_t>(image->grid[static_cast<std::size_t>(n)])].data();
    return true;
}

void CImageWrapper::Close(HIMAGEWRAPPER* image) {
    if (!image) return;
    delete *image;
    *image = nullptr;
}
