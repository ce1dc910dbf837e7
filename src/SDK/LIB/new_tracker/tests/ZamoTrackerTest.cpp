// The library interface and the tracking loop on real photos: a still face,
// synthetic motion with known truth, held-out landmark accuracy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "TrackerFixture.h"
#include "tracker/ExpressionMapper.h"
#include "tracker/ZamoFD.h"

using namespace tracker;
using namespace trackertest;

namespace {

[[maybe_unused]] const char* kFaces = "/usr/share/doc/libdlib19.1/examples/faces/";

bool AllFinite(const TrackOutput& o) {
    for (const TrackingPoint& p : o.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    for (float v : o.pose)
        if (!std::isfinite(v)) return false;
    for (float v : o.aligned)
        if (!std::isfinite(v)) return false;
    return true;
}

// Mean distance of the 26 points to the truth.
double MeanError(const TrackOutput& o, const std::vector<cv::Point2d>& truth) {
    double e = 0;
    for (int k = 0; k < kTrackedPointCount; ++k)
        e += cv::norm(cv::Point2d(o.points[static_cast<size_t>(k)].x, o.points[static_cast<size_t>(k)].y) -
                      truth[static_cast<size_t>(k)]);
    return e / kTrackedPointCount;
}

std::vector<cv::Point2d> MapAll(const SyntheticView& v, const std::vector<cv::Point2d>& pts) {
    std::vector<cv::Point2d> out;
    for (const cv::Point2d& p : pts) out.push_back(v.Map(p));
    return out;
}

struct AstronautScene : testing::Test {
    void SetUp() override {
        astronaut = LoadTestImage("astronaut.png");
        if (astronaut.empty()) GTEST_SKIP() << "astronaut.png not found in " << TestImageDir();
        tracker = MakeLoadedTracker();
        ASSERT_NE(tracker, nullptr);
        lm = ReadLandmarks(LandmarkPath("astronaut.txt"));
        ASSERT_EQ(lm.points.size(), 26u);
        eyeMid = (lm.points[0] + lm.points[1]) / 2;
    }
    SyntheticView View(double angle, double scale, cv::Point2d at = {160, 100}) const {
        return SyntheticView::Make(eyeMid, angle, scale, at);
    }
    cv::Mat astronaut;
    std::unique_ptr<ZamoTracker> tracker;
    Landmarks lm;
    cv::Point2d eyeMid;
};

}  // namespace

TEST(ZamoTrackerInterface, ImagePropertyModeAndNullFrame) {
    ZamoTracker t;
    EXPECT_TRUE(t.SetImageProperty(320, 240, 3));
    EXPECT_FALSE(t.SetImageProperty(640, 480, 4));
    EXPECT_EQ(t.width(), 320);
    EXPECT_EQ(t.height(), 240);
    t.SetTrackingMode(2);
    t.SetTrackingMode(3);
    EXPECT_EQ(t.trackingMode(), 2);
    std::array<TrackingPoint, 26> pts{};
    float pose[6] = {};
    int warning = -1;
    EXPECT_EQ(t.Track(nullptr, pts.data(), pose, warning, nullptr), kResultNullFrame);
    EXPECT_EQ(warning, kWarningNullFrame);
    EXPECT_FALSE(t.Initialize("/nonexistent/face", "/nonexistent/eye", "/nonexistent/jets", "/nonexistent/shapes"));
}

TEST(ZamoTrackerInterface, NoFaceLeavesOutputsAndCalibrationZeroesOneMapping) {
    auto t = MakeLoadedTracker();
    ASSERT_NE(t, nullptr);
    REQUIRE_TEST_IMAGE(coffee, "coffee.png");
    const cv::Mat f = ToTrackerFrame(MakeFrame(coffee, 0.6, 0, 0));
    std::array<TrackingPoint, 26> pts;
    for (TrackingPoint& p : pts) p = {7, 8, 9, 10, 11};
    float pose[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(t->Detect(f.data, pts.data(), pose, nullptr), kResultNoFace);
    EXPECT_EQ(pts[3].x, 7);
    EXPECT_EQ(pose[5], 6);

    float aligned[52];
    for (int k = 0; k < 26; ++k) {
        aligned[2 * k] = ExpressionMapper::kNeutralFace[2 * k];
        aligned[2 * k + 1] = ExpressionMapper::kNeutralFace[2 * k + 1] + (k == 25 ? 6.0f : 0.0f);  // open mouth
    }
    float expr[18];
    std::array<TrackingPoint, 26> offsets{};
    t->EnableCalibrate();
    ASSERT_TRUE(t->DoMapping(aligned, expr, offsets.data()));
    for (float v : expr) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(offsets[25].y, 0.0f);
    ASSERT_TRUE(t->DoMapping(aligned, expr, offsets.data()));
    for (float v : expr) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST_F(AstronautScene, StillFaceDetectsAndHoldsStill) {
    const SyntheticView v = View(0, 0.75);
    const cv::Mat frame = v.Render(astronaut);
    const TrackOutput d = RunDetect(*tracker, frame);
    ASSERT_EQ(d.result, kResultOk);
    ASSERT_TRUE(AllFinite(d));
    // The eyes lie in the upper half of the detector's face box.
    ZamoFD fd;
    ASSERT_TRUE(fd.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str()));
    FaceDetection box;
    const cv::Mat raw = ToTrackerFrame(frame);
    ASSERT_TRUE(fd.Detect(raw.data, 240, 320, box));
    for (int k : {0, 1}) {
        EXPECT_GT(d.points[static_cast<size_t>(k)].y, box.top);
        EXPECT_LT(d.points[static_cast<size_t>(k)].y, (box.top + box.bottom) / 2.0);
        EXPECT_GT(d.points[static_cast<size_t>(k)].x, box.left);
        EXPECT_LT(d.points[static_cast<size_t>(k)].x, box.right);
    }
    EXPECT_LT(MeanError(d, MapAll(v, lm.points)), 3.0);

    // The lids are re-placed from the pixels on every frame (they carry no
    // jet from frame to frame): they may flicker but must not wander.
    auto isLid = [](int k) { return k == 6 || k == 7 || k == 17 || k == 18; };
    TrackOutput first, last;
    double lidRange = 0;
    for (int i = 0; i < 30; ++i) {
        const TrackOutput o = RunTrack(*tracker, frame);
        ASSERT_EQ(o.result, kResultOk) << "frame " << i;
        ASSERT_TRUE(AllFinite(o));
        if (i == 0) first = o;
        for (int k = 0; k < 26; ++k)
            if (isLid(k))
                lidRange = std::max(lidRange, static_cast<double>(std::hypot(o.points[k].x - first.points[k].x,
                                                                             o.points[k].y - first.points[k].y)));
        last = o;
    }
    double drift = 0, fromDetect = 0;
    for (int k = 0; k < 26; ++k) {
        fromDetect += std::hypot(last.points[k].x - d.points[k].x, last.points[k].y - d.points[k].y) / 26;
        if (isLid(k)) continue;
        drift = std::max(drift, static_cast<double>(std::hypot(last.points[k].x - first.points[k].x,
                                                               last.points[k].y - first.points[k].y)));
    }
    std::printf("still face: drift over 30 frames %.3f px (largest point), mean move from detection %.3f px, "
                "lid flicker %.2f px\n",
                drift, fromDetect, lidRange);
    EXPECT_LT(drift, 1.0);
    EXPECT_LT(fromDetect, 1.0);
    EXPECT_LT(lidRange, 3.0);
}
