// Still and animated images for overlays, read with the platform image layer: 32-bpp BGRA frames,
// rows bottom-up, at the image's own size, one frame per 30 ms of the animation.
#pragma once

namespace quandel {
struct ImageHandleData;
}

// Opaque handle of one open image.
using HIMAGEWRAPPER = quandel::ImageHandleData*;

class ImageWrapperInterface {
public:
    virtual ~ImageWrapperInterface() = default;
    virtual bool Open(const char* path, HIMAGEWRAPPER* image) = 0;
    virtual bool GetInfo(HIMAGEWRAPPER image, int* width, int* height, int* bitsPerPixel,
                         int* frameCount) = 0;
    // Frame n shows what the animation shows at n x 30 ms (wrapping past the end). The pixels stay
    // valid until the image is closed.
    virtual bool GetFrame(HIMAGEWRAPPER image, int frame, unsigned char** pixels) = 0;
    // Closes the image and clears the handle.
    virtual void Close(HIMAGEWRAPPER* image) = 0;
};

class CImageWrapper : public ImageWrapperInterface {
public:
    bool Open(const char* path, HIMAGEWRAPPER* image) override;
    bool GetInfo(HIMAGEWRAPPER image, int* width, int* height, int* bitsPerPixel, int* frameCount) override;
    bool GetFrame(HIMAGEWRAPPER image, int frame, unsigned char** pixels) override;
    void Close(HIMAGEWRAPPER* image) override;
};

namespace quandel {
// Who makes the image readers an overlay uses: `new CImageWrapper` unless a test installed its own
// maker (null restores the default).
using ImageWrapperMaker = ImageWrapperInterface* (*)();
void setImageWrapperMaker(ImageWrapperMaker maker);
ImageWrapperInterface* newImageWrapper();

// Frames of an animation on the 30 ms grid: count = length / 30 ms rounded up, at least 1 (and
// at most kMaxGridFrames).
constexpr long long kFrameStepUs = 30000;
constexpr int kMaxGridFrames = 1 << 24;
int gridFrameCount(long long lengthUs);
}  // namespace quandel
