// Sound and camera data: the selector picks a wave file (smiley sounds) or one camera buffer in each
// format the capture converts (MJPEG, YUYV, BGR24) at a size the selector also picks.
#include <linux/videodev2.h>

#include <vector>

#include "FrameConverter.h"
#include "FuzzInput.h"
#include "dsound/SoundManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input input = fuzz::split(data, size);
    if ((input.selector & 3) == 0) {
        CWaveFile wave;
        wave.openMemory(input.data, input.size);
        return 0;
    }
    static const std::uint32_t kFormats[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_BGR24};
    static const int kSizes[][2] = {{320, 240}, {16, 8}, {1, 1}, {641, 479}};
    const std::uint32_t format = kFormats[(input.selector & 3) - 1];
    const int* wh = kSizes[(input.selector >> 2) & 3];
    dova::dshow::FrameConverter converter;
    if (!converter.configure(format, wh[0], wh[1], (input.selector & 0x10) ? wh[0] * 2 + 8 : 0)) return 0;
    std::vector<std::uint8_t> frame(static_cast<size_t>(wh[0]) * wh[1] * 3);
    converter.convert(input.data, input.size, frame.data());
    return 0;
}
