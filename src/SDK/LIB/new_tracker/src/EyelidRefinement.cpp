// Lid points re-placed from the pixels around each eye (tracking mode 1).
#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "tracker/FaceTracker.h"

namespace tracker {

// Sums a 3 x 3 block, moving its centre inwards where it would cross the border. On a 0/255 image
// the sum is 255 times the white pixels: above 1275 means at least six white, below 1275 at least
// five dark, below 1020 at least six dark.
int CropBlockSum(const cv::Mat& b, int r, int c) {
    if (b.rows < 3 || b.cols < 3 || b.type() != CV_8UC1) return 0;
    r = std::clamp(r, 1, b.rows - 2);
    c = std::clamp(c, 1, b.cols - 2);
    int s = 0;
    for (int i = -1; i <= 1; ++i) {
        const uint8_t* row = b.ptr<uint8_t>(r + i);
        s += row[c - 1] + row[c] + row[c + 1];
    }
    return s;
}

// bottom1 and bottom2 are rows of the crop, lowerY is the lid's height in the face image, and y0
// links the two. Rows 20 and 22 with lowerY 70, y0 48 and angle 0 give (21 + 70 + 48) / 2 = 69.5,
// halfway between the found and the tracked height.
double PlaceLowerLid(float a, int bottom1, int bottom2, double lowerY, int y0) {
    if (a > 0.05f) return bottom1 + y0;
    if (a > -0.1f) return ((bottom1 + bottom2) / 2.0 + lowerY + y0) / 2;
    return (0.4 * bottom1 + 0.6 * bottom2 + lowerY + y0) / 2;
}

void EqualizeCrop(cv::Mat& image) {
    const long n = static_cast<long>(image.rows) * image.cols;
    if (n <= 0 || image.type() != CV_8UC1) return;
    long hist[256] = {};
    for (int r = 0; r < image.rows; ++r) {
        const uint8_t* row = image.ptr<uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) ++hist[row[c]];
    }
    uint8_t lut[256];
    long cum = 0;
    for (int v = 0; v < 256; ++v) {
        cum += hist[v];
        // The running count includes the value itself, so the brightest value present maps to 255,
        // and a darkest value held by a quarter of the pixels maps to 63.
        lut[v] = static_cast<uint8_t>(255 * cum / n);
    }
    for (int r = 0; r < image.rows; ++r) {
        uint8_t* row = image.ptr<uint8_t>(r);
        for (int c = 0; c < image.cols; ++c) row[c] = lut[row[c]];
    }
}

void FaceTracker::RefineEyelids() {
    // The second eye is tried only if the first had a usable shape. Each call passes the corner
    // with the smaller x first, as RefineOneEye needs a positive width.
    if (!RefineOneEye(4, 5, 6, 7)) return;
    RefineOneEye(16, 15, 17, 18);
}

bool FaceTracker::RefineOneEye(int Li, int Ri, int Ui, int Di) {
    TrackerCore& c = *m_core;
    auto& p = c.facePoints;
    const cv::Mat& I = m_pyramid[0];
    const Point2D64 L = p[static_cast<size_t>(Li)], R = p[static_cast<size_t>(Ri)];
    Point2D64& U = p[static_cast<size_t>(Ui)];
    Point2D64& D = p[static_cast<size_t>(Di)];
    const double wd = R.x - L.x, gd = D.y - U.y;
    if (!std::isfinite(wd) || !std::isfinite(gd) || !std::isfinite(L.x) || !std::isfinite(U.y)) return false;
    if (wd <= 0 || gd <= 0 || wd > I.cols || gd > I.rows) return false;
    const int W0 = static_cast<int>(std::trunc(wd));
    int W = W0;
    const int G = static_cast<int>(std::trunc(gd));
    const int x0 = static_cast<int>(std::trunc(std::max(L.x, 0.0)));
    const int y0 = static_cast<int>(std::trunc(std::max(U.y - G, 0.0)));
    // The crop reaches one lid gap above the upper lid and two below the lower one. Lids at 100
    // and 110 give G = 10, y0 = 90 and H = 40, which puts them in rows 10 and 20.
    int H = 4 * G;
    if (x0 >= I.cols || y0 >= I.rows) return false;
    if (x0 + W > I.cols) W = std::max(I.cols - x0, 0);
    if (y0 + H > I.rows) H = std::max(I.rows - y0, 0);
    // Blocks of 3 x 3 need at least three rows and columns.
    if (W < 3 || H < 3) return W > 0 && H > 0;
    auto tclamp = [](double v, int hi) {
        return static_cast<int>(std::trunc(std::clamp(v, 0.0, static_cast<double>(hi))));
    };
    const int cu = tclamp(U.x - x0, W), ru = tclamp(U.y - y0, H);
    const int cl = tclamp(D.x - x0, W), rl = tclamp(D.y - y0, H);

    // Without the clone the crop would share its pixels with m_pyramid[0], and EqualizeCrop writes
    // in place.
    cv::Mat E = I(cv::Rect(x0, y0, W, H)).clone();
    EqualizeCrop(E);
    cv::Mat B;
    cv::morphologyEx(E, B, cv::MORPH_BLACKHAT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)),
                     cv::Point(-1, -1), 3);
    cv::Mat d16;
    cv::Sobel(B, d16, CV_16S, 0, 1, 3);
    // The conversion to 8 bits turns negative gradients into 0, so only edges where the black-hat
    // response grows downward remain: the upper rim of a dark line.
    d16.convertTo(B, CV_8U);
    cv::threshold(B, B, 1.4 * cv::mean(B)[0], 255, cv::THRESH_BINARY);

    // The upper lid's edge is looked for above the lower lid only: an edge
    // further down (the lower lid's own shadow, a mark on the cheek) put the
    // upper lid onto the lower one and drew an open eye shut.
    int top = 0;
    for (int r = std::max(ru - 2, 1); r < std::min(H - 2, rl); ++r) {
        if (CropBlockSum(B, r, cu) > 1275) {
            top = r;
            break;
        }
    }
    int upper = ru, bottom1 = rl;
    if (top > 0 && top < H - 3) {
        upper = top;
        // Scans upward, so the lowest edge near the tracked lid wins. With rl = 20 it looks at
        // rows 25 to 19 at most.
        for (int r = std::min(H - 3, rl + 5); r > std::max(top + 1, rl - 2); --r) {
            if (CropBlockSum(B, r, cl) > 1275) {
                bottom1 = r;
                break;
            }
        }
    }

    const double M = cv::mean(E)[0];
    cv::threshold(E, B, 0.9 * M, 255, cv::THRESH_BINARY);
    const int q = W0 / 4;
    bool gate = false;
    // bottom2 is searched for only if the middle half of the eye holds a mostly dark block;
    // otherwise it stays at the tracked row.
    for (int r = std::max(ru - 2, 1); r < H - 2 && !gate; ++r)
        for (int col = cu - q; col <= cu + q - 1 && !gate; ++col) gate = CropBlockSum(B, r, col) < 1275;
    int bottom2 = rl;
    if (gate) {
        bool found = false;
        for (int r = std::min(rl + 4, H - 3); r > rl - 3 && !found; --r) {
            for (int col = cu - q; col <= cu + q - 1; ++col) {
                if (CropBlockSum(B, r, col) < 1020) {
                    bottom2 = r;
                    found = true;
                    break;
                }
            }
        }
    }

    U.y = upper + y0;
    D.y = PlaceLowerLid(c.poseAngles[2], bottom1, bottom2, D.y, y0);
    // The two lids come from separate searches, so their order has to be enforced.
    U.y = std::min(U.y, D.y - 0.5);

    std::vector<std::vector<cv::Point>> contours;
    cv::Mat inv;
    cv::threshold(E, inv, 0.18 * M, 255, cv::THRESH_BINARY_INV);
    cv::findContours(inv, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    for (const auto& ct : contours) {
        if (cv::boundingRect(ct).width > 0.8 * W0) {
            U.y = D.y - 0.5;
            break;
        }
    }
    cv::threshold(E, inv, 0.22 * M, 255, cv::THRESH_BINARY_INV);
    contours.clear();
    cv::findContours(inv, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    bool wide = false;
    for (const auto& ct : contours) wide = wide || cv::boundingRect(ct).width > 0.65 * W0;
    // With no dark region wider than 65% of the eye, a fixed gap of 6 replaces the edge found
    // above. The 0.22 mask contains the 0.18 one, so an eye shut by the first test counts as wide
    // here and stays shut.
    if (!wide) U.y = D.y - 6.0;
    return true;
}

}  // namespace tracker
