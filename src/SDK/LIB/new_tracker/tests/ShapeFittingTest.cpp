#include <gtest/gtest.h>

#include "TestImages.h"
#include "tracker/ShapeFitting.h"
#include "tracker/TrackerModels.h"

using namespace tracker;

namespace {

struct LoadedModels : testing::Test {
    void SetUp() override {
        ASSERT_TRUE(core.LoadTrackerModels(trackertest::ContentPath("gabor_jets.dat").c_str(),
                                           trackertest::ContentPath("shape_models.dat").c_str()));
    }
    TrackerCore core;
};

SubpixelShape Transformed(const SubpixelShape& s, double scale, double theta, double tx, double ty) {
    SubpixelShape out(s.count());
    for (int k = 0; k < s.count(); ++k) out[k] = ApplyPose({scale, theta, tx, ty}, s[k]);
    return out;
}

void ExpectNear(const SubpixelShape& a, const SubpixelShape& b, double tol) {
    ASSERT_EQ(a.count(), b.count());
    for (int k = 0; k < a.count(); ++k) {
        EXPECT_NEAR(a[k].x, b[k].x, tol) << "point " << k;
        EXPECT_NEAR(a[k].y, b[k].y, tol) << "point " << k;
    }
}

}  // namespace

TEST_F(LoadedModels, ProjectingTheMeanShapeKeepsIt) {
    for (const ShapeModel& m : core.models) {
        if (m.pointCount < 3) continue;
        SubpixelShape s = Transformed(m.meanShape, 1.7, 0.2, 11, -4);
        const SubpixelShape expected = s;
        ProjectShapeToModel(s, m);
        ExpectNear(s, expected, 1e-6);
    }
}

TEST_F(LoadedModels, RegionProjectionKeepsThePlacedMeanAndScoresItsPoints) {
    std::array<double, kTrackedPointCount> sim{};
    for (int k = 0; k < kTrackedPointCount; ++k) sim[static_cast<size_t>(k)] = 0.01 * k;
    for (int slot : {kSlotEyeA, kSlotEyeB, kSlotMouth, kSlotNose}) {
        const ShapeModel& m = *core.modelTable[static_cast<size_t>(slot)];
        const ShapePlacement pl{2.0, 1.8, 0, 5, 7};
        SubpixelShape s = m.meanShape;
        PlaceShape(s, pl.scaleX, pl.scaleY, pl.offsetX, pl.offsetY, m.refCenterX, m.refCenterY, m.pointCount);
        const SubpixelShape expected = s;
        SubpixelShape moved = s;
        ProjectRegionShape(moved, m, sim, {2.0, 1.8, 0, -20, 13});
        ExpectNear(moved, expected, 1e-6);
        const double score = ProjectRegionShape(s, m, sim, pl);
        ExpectNear(s, expected, 1e-6);
        double want = 0;
        for (int k : *RegionPointTable(m.modelTag)) want += 0.01 * k;
        EXPECT_NEAR(score, want / m.pointCount, 1e-12);
    }
}

TEST(FaceBoxTest, GridMappingRoundTripsAndPlacesTheEyes) {
    FaceBox b;
    b.eyeA = {100, 80};
    b.eyeB = {150, 90};
    ASSERT_TRUE(FillFaceBox(b));
    for (Point2D64 p : {Point2D64{100, 80}, Point2D64{125, 140}, Point2D64{60, 200}}) {
        const Point2D64 back = BoxToFaceImage(FaceImageToBox(p, b), b);
        EXPECT_NEAR(back.x, p.x, 0.5);
        EXPECT_NEAR(back.y, p.y, 0.5);
    }
    const Point2D64 ga = FaceImageToBox(b.eyeA, b), gb = FaceImageToBox(b.eyeB, b);
    EXPECT_NEAR(ga.y, gb.y, 1e-9);  // the eye line is level in the grid
    EXPECT_NEAR(gb.x - ga.x, b.eyeDistance * b.gridScale.x, 1e-9);
    FaceBox same;
    same.eyeA = same.eyeB = {10, 10};
    EXPECT_FALSE(FillFaceBox(same));
    EXPECT_TRUE(std::isfinite(same.gridScale.x) && std::isfinite(same.gridScale.y));
}
