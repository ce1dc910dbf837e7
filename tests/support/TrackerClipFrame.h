// The talking-face clip's frames as the tracker sees them: gray, cut to 4:3 about
// the centre, 320 x 240 by area averaging. Header-only, for the tracker's bench
// and its evaluation tool, which read the clip alike.
#pragma once

#include <opencv2/imgproc.hpp>

namespace dova::test {

inline void trackerClipFrame(const cv::Mat& raw, cv::Mat& gray) {
    cv::Mat g;
    if (raw.channels() == 3)
        cv::cvtColor(raw, g, cv::COLOR_BGR2GRAY);
    else
        g = raw;
    cv::Rect cut(0, 0, g.cols, g.rows);
    if (g.cols * 3 > g.rows * 4) {
        cut.width = g.rows * 4 / 3;
        cut.x = (g.cols - cut.width) / 2;
    } else if (g.cols * 3 < g.rows * 4) {
        cut.height = g.cols * 3 / 4;
        cut.y = (g.rows - cut.height) / 2;
    }
    cv::resize(g(cut), gray, cv::Size(320, 240), 0, 0, cv::INTER_AREA);
}

}  // namespace dova::test
