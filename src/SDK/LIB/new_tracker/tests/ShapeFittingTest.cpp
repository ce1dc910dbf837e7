/*
 * Runs shape fitting with the real model files and checks it against known shapes. Image tests
 * warp a photo into the face frame, build its pyramid, place a mean shape in the face box and then
 * search or fit with the jets. The other tests need no image: they deform or place a model's mean
 * shape and expect the local fit or the projection to keep it. Face coordinates and box grid
 * coordinates are different spaces, so points pass through FaceImageToBox or BoxToFaceImage before
 * they are compared or sampled.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "TestImages.h"
#include "TrackerFixture.h"
#include "tracker/FaceFrame.h"
#include "tracker/ShapeFitting.h"
#include "tracker/TrackerModels.h"

using namespace tracker;

namespace {

// Loads the jets and shape models afresh for each test. A failed ASSERT in SetUp keeps the test
// body from running, so the tests can use core without checking it.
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
    // The loop indexes both shapes by a's count, so unequal counts must stop here. The ASSERT
    // leaves this helper only; the calling test goes on.
    ASSERT_EQ(a.count(), b.count());
    for (int k = 0; k < a.count(); ++k) {
        EXPECT_NEAR(a[k].x, b[k].x, tol) << "point " << k;
        EXPECT_NEAR(a[k].y, b[k].y, tol) << "point " << k;
    }
}

// The shape a model instance takes with parameters b: mean + P b.
SubpixelShape Deformed(const ShapeModel& m, const std::vector<double>& b) {
    SubpixelShape s = m.meanShape;
    for (int k = 0; k < m.pointCount; ++k)
        for (size_t j = 0; j < b.size(); ++j) {
            // Each point owns two rows of the mode matrix, x at 2k and y at 2k + 1, and each
            // column is one mode. If b is shorter than the number of modes, the rest count as
            // zero.
            s[k].x += m.pdm.modes.at<double>(2 * k, static_cast<int>(j)) * b[j];
            s[k].y += m.pdm.modes.at<double>(2 * k + 1, static_cast<int>(j)) * b[j];
        }
    return s;
}

// Mean distance of the shape's points from where they should be, in grid units.
double MeanDistance(const SubpixelShape& a, const SubpixelShape& b) {
    double sum = 0;
    for (int k = 0; k < a.count(); ++k) sum += std::hypot(a[k].x - b[k].x, a[k].y - b[k].y);
    return sum / a.count();
}

}  // namespace

// The whole-face fit of a start must take the face's proportions from what the
// jets find, not only scale and turn the mean shape: on a face stretched to be
// a fifth longer than it is wide and whose model jets are its own (so every
// jet points at its landmark), the fitted start shape lands near the
// landmarks, far nearer than any placement of the mean shape.
TEST_F(LoadedModels, WholeFaceFitTakesTheFacesProportionsFromTheJets) {
    REQUIRE_TEST_IMAGE(bgr, "astronaut.png");
    trackertest::Landmarks lm = trackertest::ReadLandmarks(trackertest::LandmarkPath("astronaut.txt"));
    ASSERT_EQ(lm.points.size(), 26u);
    constexpr double kStretch = 1.2;
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    // Only the height is stretched. A similarity scales both axes alike, so no placement of the
    // mean shape can absorb this.
    cv::resize(gray, gray, cv::Size(), 1.0, kStretch, cv::INTER_LINEAR);
    // Resizing maps pixel centres, which lie half a pixel in, so the landmarks must move the same
    // way: y = 10 becomes 10.5 * 1.2 - 0.5 = 12.1, not 12.
    for (cv::Point2d& q : lm.points) q.y = (q.y + 0.5) * kStretch - 0.5;
    FaceFrame f;
    // Each eye centre is the midpoint of two landmarks. It is taken after the stretch, so that the
    // frame belongs to the stretched image.
    f.eyeA = {(lm.points[4].x + lm.points[5].x) / 2, (lm.points[4].y + lm.points[5].y) / 2};
    f.eyeB = {(lm.points[15].x + lm.points[16].x) / 2, (lm.points[15].y + lm.points[16].y) / 2};
    // The frame must be normalized before the warp and the landmark mapping below, as both use it.
    ASSERT_TRUE(NormalizeFace(f));
    cv::Mat face;
    FacePyramid pyr;
    WarpToFaceFrame(f, gray, face);
    BuildFacePyramid(face, pyr);
    std::array<Point2D64, kTrackedPointCount> truth{};
    for (int k = 0; k < kTrackedPointCount; ++k)
        truth[static_cast<size_t>(k)] =
            ImageToFaceFrame(f, {lm.points[static_cast<size_t>(k)].x, lm.points[static_cast<size_t>(k)].y});
    // One model jet per point, taken at the point's landmark.
    std::vector<PointJetSet> jets(kTrackedPointCount);
    for (int k = 0; k < kTrackedPointCount; ++k) {
        const FeatureWindow& fw = core.featureWindows.rows[static_cast<size_t>(k)];
        PointJetSet& set = jets[static_cast<size_t>(k)];
        set.count = 1;
        set.jets.resize(1);
        set.jets[0].Allocate(core.kernelCount());
        // Samples the jet with just the kernels this point's feature window names, the same range
        // as the norm and the packing below.
        core.ComputeJet(pyr, static_cast<float>(truth[static_cast<size_t>(k)].x),
                        static_cast<float>(truth[static_cast<size_t>(k)].y), fw.firstKernel, fw.lastKernel,
                        set.jets[0]);
        double n2 = 0;
        for (int i = fw.firstKernel; i <= fw.lastKernel; ++i) {
            const double m = set.jets[0].coefficients[static_cast<size_t>(i)].magnitude;
            n2 += m * m;
        }
        // The norm is the root of the summed squared magnitudes, over the window's kernels only.
        // Kernels outside the window would make it too large and lower the similarity.
        set.jets[0].norm = static_cast<float>(std::sqrt(n2));
        // Packed last, when the coefficients and the norm are final.
        set.matrix.Pack(set.jets.data(), 1, fw.firstKernel, fw.lastKernel);
    }
    const ShapeModel& start = core.models[static_cast<size_t>(kStartModel)];
    FaceBox box;
    box.eyeA = truth[kEyeCentreA];
    box.eyeB = truth[kEyeCentreB];
    SubpixelShape shape;
    PlaceMeanShapeInBox(box, start, shape);
    SubpixelShape want(start.pointCount);
    // Row r of a model stands for tracked point pointIndex[r]. The target goes into grid units
    // because the fitted shape is in them too.
    for (int r = 0; r < start.pointCount; ++r)
        want[r] = FaceImageToBox(truth[static_cast<size_t>(start.pointIndex[static_cast<size_t>(r)])], box);
    // Measured before the fit, which overwrites shape.
    const double before = MeanDistance(shape, want);
    const JetSearchContext ctx{&pyr, &box, &core, &jets, &core.featureWindows};
    const double score = FitShapeModel(ctx, shape, start);
    const double after = MeanDistance(shape, want);
    std::printf("start shape from the landmarks: placed mean %.2f, fitted %.2f grid units (score %.3f)\n",
                before, after, score);
    EXPECT_GT(score, 0.8);
    // The fit must remove at least 30 percent of the error: a mean shape placed 10 units off has
    // to end within 7.
    EXPECT_LT(after, 0.7 * before);
}

// A search that skips some points (a local fit's held points) finds, for every
// other point, exactly the displacement of the full search, and nothing for
// the skipped ones; its mean similarity is over the points it searched.
TEST_F(LoadedModels, ASearchSkippingPointsMovesTheOthersAsTheFullSearchDoes) {
    REQUIRE_TEST_IMAGE(bgr, "astronaut.png");
    trackertest::Landmarks lm = trackertest::ReadLandmarks(trackertest::LandmarkPath("astronaut.txt"));
    ASSERT_EQ(lm.points.size(), 26u);
    cv::Mat gray, face;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    FaceFrame f;
    f.eyeA = {(lm.points[4].x + lm.points[5].x) / 2, (lm.points[4].y + lm.points[5].y) / 2};
    f.eyeB = {(lm.points[15].x + lm.points[16].x) / 2, (lm.points[15].y + lm.points[16].y) / 2};
    ASSERT_TRUE(NormalizeFace(f));
    FacePyramid pyr;
    WarpToFaceFrame(f, gray, face);
    BuildFacePyramid(face, pyr);
    FaceBox box;
    box.eyeA = ImageToFaceFrame(f, f.eyeA);
    box.eyeB = ImageToFaceFrame(f, f.eyeB);
    const ShapeModel& whole = core.models[static_cast<size_t>(kActiveModel)];
    SubpixelShape shape;
    PlaceMeanShapeInBox(box, whole, shape);
    // The shift gives the search something to correct, so the displacements compared below are not
    // trivially zero.
    for (int r = 0; r < whole.pointCount; ++r) shape[r] = {shape[r].x + 1.5, shape[r].y - 1};  // off the face
    const JetSearchContext ctx{&pyr, &box, &core, &core.modelJets, &core.featureWindows};
    std::vector<Point2D64> all;
    double allBest = 0;
    SearchModelPoints(ctx, shape, all, whole, allBest);
    // Without a real match in the full search, the comparisons below could pass on nothing but
    // zeros.
    ASSERT_GT(allBest, 0.3);

    const ShapeModel& start = core.models[static_cast<size_t>(kStartModel)];
    // A negative entry means the point is searched; zero or more means it is held. The arrays are
    // indexed by tracked point, not by model row.
    std::array<int32_t, kTrackedPointCount> none, startHeld, allHeld, allButOne;
    none.fill(-1);
    startHeld.fill(-1);
    for (int r = 0; r < start.pointCount; ++r)
        startHeld[static_cast<size_t>(start.pointIndex[static_cast<size_t>(r)])] = r;
    allHeld.fill(0);
    allButOne.fill(0);
    // Row 3 of the whole-face model, as a tracked point. The single-point check below reads
    // shape[3] for the same reason.
    const int lone = whole.pointIndex[3];
    allButOne[static_cast<size_t>(lone)] = -1;
    const struct {
        const char* name;
        const std::array<int32_t, kTrackedPointCount>* skip;
    } cases[] = {{"none held", &none},
                 {"start points held", &startHeld},
                 {"all held", &allHeld},
                 {"all but one held", &allButOne}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point2D64> d;
        double best = 0;
        SearchModelPoints(ctx, shape, d, whole, best, c.skip);
        ASSERT_EQ(d.size(), all.size());
        for (int r = 0; r < whole.pointCount; ++r) {
            const bool held = (*c.skip)[static_cast<size_t>(whole.pointIndex[static_cast<size_t>(r)])] >= 0;
            const Point2D64 want = held ? Point2D64{0, 0} : all[static_cast<size_t>(r)];
            // Exact equality is intended: skipping other points must not change the arithmetic for
            // this one, not even by rounding.
            EXPECT_EQ(d[static_cast<size_t>(r)].x, want.x) << "row " << r;
            EXPECT_EQ(d[static_cast<size_t>(r)].y, want.y) << "row " << r;
        }
        // Only with nothing held can the mean similarity equal that of the full search, as both
        // then average over the same points.
        if (c.skip == &none) {
            EXPECT_EQ(best, allBest);
        }
        // With no point searched there is nothing to average, and the result must be 0 rather than
        // 0 / 0.
        if (c.skip == &allHeld) {
            EXPECT_EQ(best, 0.0);
        }
        if (c.skip == &allButOne) {
            // The lone point's own match, as a search of it alone finds it.
            const FeatureWindow& fw = core.featureWindows.rows[static_cast<size_t>(lone)];
            // The shape is in grid units, but jets are sampled in the face image, so the point is
            // mapped back first.
            const Point2D64 q = BoxToFaceImage(shape[3], box);
            GaborJet jet;
            jet.Allocate(core.kernelCount());
            core.ComputeJet(pyr, static_cast<float>(q.x), static_cast<float>(q.y), fw.firstKernel,
                            fw.lastKernel, jet);
            const JetMatch m = core.EstimateDisplacement(jet, core.modelJets[static_cast<size_t>(lone)],
                                                         fw.firstKernel, fw.lastKernel);
            // The mean over one point is that point's own similarity, so the two must agree
            // exactly.
            EXPECT_EQ(best, static_cast<double>(m.similarity));
        }
    }
}

TEST_F(LoadedModels, ALocalFitHoldsPointsWhereTheCallerFoundThem) {
    const ShapeModel& m = *core.modelTable[static_cast<size_t>(kSlotMouth)];
    // The target below is built from the first two modes.
    ASSERT_GE(m.modeCount, 2);
    // Every point held, at a shape the model can take (placed as the fit places it).
    const ShapePlacement pl0{1.0, 1.0, 0, 4, -3};
    SubpixelShape target = Deformed(m, {0.6 * m.modeValues[0], -0.5 * m.modeValues[1]});
    // The target must be in placed coordinates, since the fit reads held positions in that frame
    // and returns its shape there.
    PlaceShape(target, pl0.scaleX, pl0.scaleY, pl0.offsetX, pl0.offsetY, m.refCenterX, m.refCenterY,
               m.pointCount);
    // Filled with zeros, and zero already counts as held, so no point is left to the search.
    std::array<int32_t, kTrackedPointCount> hold{};
    std::array<Point2D64, kTrackedPointCount> heldAt{};
    // Held positions are looked up by tracked point, so the model row k is translated through
    // pointIndex.
    for (int k = 0; k < m.pointCount; ++k)
        heldAt[static_cast<size_t>(m.pointIndex[static_cast<size_t>(k)])] = target[k];
    // No face image: every jet search finds nothing, which a held point ignores.
    FacePyramid pyr;
    FaceBox box;
    box.eyeA = {100, 100};
    box.eyeB = {160, 100};
    FillFaceBox(box);
    std::vector<PointJetSet> jets(kTrackedPointCount);
    const JetSearchContext ctx{&pyr, &box, &core, &jets, &core.featureWindows};
    SubpixelShape s = m.meanShape;
    // The fit gets its own copy of the placement, and both shape and placement are reset before
    // the second fit, so the two runs start alike.
    ShapePlacement pl = pl0;
    FitLocalShapeModel(ctx, s, m, pl, hold, &heldAt);
    // The tolerance is looser than in the check without positions, because here the model's
    // parameters have to be solved for to reach the target.
    ExpectNear(s, target, 0.02);
    // Without positions a held point stays where the placement put it.
    s = m.meanShape;
    pl = pl0;
    FitLocalShapeModel(ctx, s, m, pl, hold);
    SubpixelShape placed = m.meanShape;
    PlaceShape(placed, pl0.scaleX, pl0.scaleY, pl0.offsetX, pl0.offsetY, m.refCenterX, m.refCenterY,
               m.pointCount);
    ExpectNear(s, placed, 1e-6);
}

TEST_F(LoadedModels, ProjectingTheMeanShapeKeepsIt) {
    for (const ShapeModel& m : core.models) {
        // A pose has four numbers, which already fit two points exactly, so smaller models would
        // not test the projection.
        if (m.pointCount < 3) continue;
        SubpixelShape s = Transformed(m.meanShape, 1.7, 0.2, 11, -4);
        const SubpixelShape expected = s;
        // The input is the mean shape under a scale, turn and shift. Projection has to find that
        // pose and need no deformation, which leaves the points where they were.
        ProjectShapeToModel(s, m);
        ExpectNear(s, expected, 1e-6);
    }
}

TEST_F(LoadedModels, RegionProjectionKeepsThePlacedMeanAndScoresItsPoints) {
    std::array<double, kTrackedPointCount> sim{};
    // Each tracked point gets its own score, so a mean over the wrong points shows: points 4 and 5
    // average 0.045, points 4 and 6 average 0.05.
    for (int k = 0; k < kTrackedPointCount; ++k) sim[static_cast<size_t>(k)] = 0.01 * k;
    for (int slot : {kSlotEyeA, kSlotEyeB, kSlotMouth, kSlotNose}) {
        const ShapeModel& m = *core.modelTable[static_cast<size_t>(slot)];
        const ShapePlacement pl{2.0, 1.8, 0, 5, 7};
        SubpixelShape s = m.meanShape;
        PlaceShape(s, pl.scaleX, pl.scaleY, pl.offsetX, pl.offsetY, m.refCenterX, m.refCenterY, m.pointCount);
        const SubpixelShape expected = s;
        SubpixelShape moved = s;
        // The placement passed here has offsets that do not match where the points lie. The result
        // must follow the points, not those offsets.
        ProjectRegionShape(moved, m, sim, {2.0, 1.8, 0, -20, 13});
        ExpectNear(moved, expected, 1e-6);
        const double score = ProjectRegionShape(s, m, sim, pl);
        ExpectNear(s, expected, 1e-6);
        double want = 0;
        // The expected score is the plain mean over the points listed for this region, looked up
        // by the model's tag.
        for (int k : *RegionPointTable(m.modelTag)) want += 0.01 * k;
        EXPECT_NEAR(score, want / m.pointCount, 1e-12);
    }
}

TEST(FaceBoxTest, GridMappingRoundTripsAndPlacesTheEyes) {
    FaceBox b;
    b.eyeA = {100, 80};
    b.eyeB = {150, 90};
    // FillFaceBox works out the distance and grid scale from the two eyes, so it has to run before
    // any mapping.
    ASSERT_TRUE(FillFaceBox(b));
    for (Point2D64 p : {Point2D64{100, 80}, Point2D64{125, 140}, Point2D64{60, 200}}) {
        // The points are an eye, one between and below the eyes, and one left of both, so the
        // mapping is also tried outside the eye span.
        const Point2D64 back = BoxToFaceImage(FaceImageToBox(p, b), b);
        EXPECT_NEAR(back.x, p.x, 0.5);
        EXPECT_NEAR(back.y, p.y, 0.5);
    }
    const Point2D64 ga = FaceImageToBox(b.eyeA, b), gb = FaceImageToBox(b.eyeB, b);
    EXPECT_NEAR(ga.y, gb.y, 1e-9);  // the eye line is level in the grid
    // The eyes differ by 10 in y, yet their grid positions are level and their whole distance
    // appears along x, so the mapping takes out the tilt.
    EXPECT_NEAR(gb.x - ga.x, b.eyeDistance * b.gridScale.x, 1e-9);
    FaceBox same;
    same.eyeA = same.eyeB = {10, 10};
    // Coinciding eyes give no direction or scale. The call must report that and still leave finite
    // scales, so a division by the zero distance cannot leak out.
    EXPECT_FALSE(FillFaceBox(same));
    EXPECT_TRUE(std::isfinite(same.gridScale.x) && std::isfinite(same.gridScale.y));
}
