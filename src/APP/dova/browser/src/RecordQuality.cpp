#include "browser/RecordQuality.h"

namespace {
struct Row {
    int width, height, fps;
};
// 176 x 208 (not 144) is the size the bar has always recorded at its lowest quality.
constexpr Row kQualities[] = {{176, 208, 25}, {320, 240, 25}, {640, 480, 25}, {720, 486, 25}, {720, 480, 25}};
}  // namespace

void CRecordQuality::setQuality(int index) {
    quality = index;
    if (index < 0 || index > 4) return;
    width = kQualities[index].width;
    height = kQualities[index].height;
    framesPerSecond = kQualities[index].fps;
}
