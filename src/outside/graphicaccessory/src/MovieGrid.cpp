// The 30 ms grid of movies and animations (ImageWrapper.h), shared by the image reader, the movie
// wrapper and the movie process.
#include <algorithm>

#include "graphicaccessory/ImageWrapper.h"

namespace quandel {

int gridFrameCount(long long lengthUs) {
    if (lengthUs <= 0) return 1;
    const long long n = (lengthUs + kFrameStepUs - 1) / kFrameStepUs;
    return static_cast<int>(std::min<long long>(n, kMaxGridFrames));
}

}  // namespace quandel
