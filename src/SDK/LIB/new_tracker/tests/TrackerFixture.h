// A loaded tracker and helpers for the tracking tests on real photos.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "TestImages.h"
#include "tracker/FaceTracker.h"
#include "tracker/ZamoTracker.h"

namespace trackertest {

inline std::unique_ptr<tracker::ZamoTracker> MakeLoadedTracker() {
    auto t = std::make_unique<tracker::ZamoTracker>();
    if (!t->Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str(),
                       ContentPath("gabor_jets.dat").c_str(), ContentPath("shape_models.dat").c_str()))
        return nullptr;
    return t;
}

struct TrackOutput {
    int result = -1;
    int warning = -1;
    std::array<tracker::TrackingPoint, tracker::kTrackedPointCount> points{};
    std::array<float, tracker::kHeadPoseCount> pose{};
    std::array<float, 2 * tracker::kTrackedPointCount> aligned{};
};

// frame: BGR, the size the tracker was set to.
inline TrackOutput RunDetect(tracker::ZamoTracker& t, const cv::Mat& bgr) {
    const cv::Mat f = ToTrackerFrame(bgr);
    TrackOutput o;
    o.result = t.Detect(f.data, o.points.data(), o.pose.data(), o.aligned.data());
    o.warning = 0;
    return o;
}

inline TrackOutput RunTrack(tracker::ZamoTracker& t, const cv::Mat& bgr) {
    const cv::Mat f = ToTrackerFrame(bgr);
    TrackOutput o;
    o.result = t.Track(f.data, o.points.data(), o.pose.data(), o.warning, o.aligned.data());
    return o;
}

// A landmark file of the model tool: per face a line "image [mirror]", then 26
// "x y" lines (image pixels of the possibly mirrored image).
struct Landmarks {
    std::string image;
    bool mirror = false;
    std::vector<cv::Point2d> points;
};

inline std::vector<Landmarks> ReadLandmarkFile(const std::string& path) {
    std::vector<Landmarks> faces;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        double x = 0, y = 0;
        if (ls >> x >> y) {
            if (!faces.empty()) faces.back().points.emplace_back(x, y);
            continue;
        }
        std::istringstream hs(line);
        Landmarks l;
        std::string flag;
        if (!(hs >> l.image)) continue;
        l.mirror = (hs >> flag) && flag == "mirror";
        faces.push_back(l);
    }
    return faces;
}

inline Landmarks ReadLandmarks(const std::string& path) {
    std::vector<Landmarks> all = ReadLandmarkFile(path);
    return all.empty() ? Landmarks{} : all.front();
}

inline std::string LandmarkPath(const std::string& name) {
    return std::string(DOVA_SOURCE_ROOT) + "/tools/tracker-models/landmarks/" + name;
}

// Frame of 320 x 240 cut from an image turned by angle (degrees) about centre,
// scaled, then shifted: the frame pixel (u, v) shows image point
// A^-1 (u, v); Map() gives where an image point lands.
struct SyntheticView {
    cv::Mat affine;  // 2 x 3, image -> frame

    static SyntheticView Make(cv::Point2d centre, double angleDeg, double scale, cv::Point2d frameCentre) {
        SyntheticView v;
        v.affine = cv::getRotationMatrix2D(centre, angleDeg, scale);
        v.affine.at<double>(0, 2) += frameCentre.x - centre.x;
        v.affine.at<double>(1, 2) += frameCentre.y - centre.y;
        return v;
    }
    cv::Mat Render(const cv::Mat& image) const {
        cv::Mat out;
        cv::warpAffine(image, out, affine, cv::Size(320, 240), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        return out;
    }
    cv::Point2d Map(cv::Point2d p) const {
        const double* a = affine.ptr<double>(0);
        const double* b = affine.ptr<double>(1);
        return {a[0] * p.x + a[1] * p.y + a[2], b[0] * p.x + b[1] * p.y + b[2]};
    }
};

// Dark glasses over both eyes: lenses of 0.8 x 0.6 eye distances along the
// eye line, their gray going from `top` at the lenses' top to `bottom` at
// their bottom, joined by a bridge.
inline cv::Mat PaintDarkGlasses(const cv::Mat& bgr, cv::Point2d eyeA, cv::Point2d eyeB, double top = 15,
                                double bottom = 45) {
    const double ed = cv::norm(eyeB - eyeA);
    const double angle = std::atan2(eyeB.y - eyeA.y, eyeB.x - eyeA.x) * 180 / CV_PI;
    cv::Mat out = bgr.clone(), mask(bgr.size(), CV_8UC1, cv::Scalar(0));
    for (const cv::Point2d& e : {eyeA, eyeB})
        cv::ellipse(mask, cv::RotatedRect(cv::Point2f(e), cv::Size2f(0.8 * ed, 0.6 * ed), angle),
                    cv::Scalar(255), -1);
    cv::line(mask, eyeA + (eyeB - eyeA) * 0.3, eyeB - (eyeB - eyeA) * 0.3, cv::Scalar(255), 3);
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            if (mask.at<uint8_t>(y, x) == 0) continue;
            const double t = std::clamp((y - (eyeA.y - 0.3 * ed)) / (0.6 * ed), 0.0, 1.0);
            out.at<cv::Vec3b>(y, x) = cv::Vec3b::all(static_cast<uint8_t>(top + (bottom - top) * t));
        }
    return out;
}

}  // namespace trackertest
