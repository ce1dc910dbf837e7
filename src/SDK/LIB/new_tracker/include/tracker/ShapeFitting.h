// Fitting of point distribution models: the searching fits that move the
// points with Gabor jets, and the projecting fits that only constrain them.
#pragma once

#include <array>
#include <vector>

#include "tracker/FaceFrame.h"
#include "tracker/GaborBank.h"
#include "tracker/ShapeArrays.h"
#include "tracker/ShapeModel.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

struct FeatureWindowTable;
struct PointJetSet;

// The box of 3 x 3 eye distances around the eyes, mapped onto the 64 x 64 grid.
struct FaceBox {
    Point2D64 eyeA{};
    Point2D64 eyeB{};
    Point2D64 mid{};
    Point2D64 pivot{};
    Point2D64 gridScale{};
    double eyeDistance = 0;
    double eyeAngle = 0;
    double eyeSlope = 0;
    double cosAngle = 1;
    double sinAngle = 0;
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
};

// Fills the box from eyeA and eyeB. False (and a harmless unit box) when the
// eyes coincide or are not finite.
bool FillFaceBox(FaceBox& box);
Point2D64 FaceImageToBox(Point2D64 p, const FaceBox& box);
Point2D64 BoxToFaceImage(Point2D64 g, const FaceBox& box);
// Fills the box and places the model's mean shape in it (grid points).
void PlaceMeanShapeInBox(FaceBox& box, const ShapeModel& model, SubpixelShape& shape);
Point2D64 ProjectModelPoint(Point2D64 p, double z, const PoseRotation& r);

// Everything the searching fits read besides the model and the shape.
struct JetSearchContext {
    const FacePyramid* pyramid = nullptr;
    const FaceBox* box = nullptr;
    GaborBank* bank = nullptr;
    const std::vector<PointJetSet>* modelJets = nullptr;
    const FeatureWindowTable* featureWindows = nullptr;
};

// One jet search over the shape; returns 1 to stop, 0 to go on. Points with a
// skip entry of 0 or more are not searched (no displacement) and the mean
// similarity is taken over the others.
int SearchModelPoints(const JetSearchContext& ctx, const SubpixelShape& shape,
                      std::vector<Point2D64>& displacements, const ShapeModel& model, double& bestSimilarity,
                      const std::array<int32_t, kTrackedPointCount>* skip = nullptr);
double FitShapeModel(const JetSearchContext& ctx, SubpixelShape& shape, const ShapeModel& model);
// A held point (hold entry 0 or more) is fitted to heldAt at its tracked
// point when heldAt is given, else to where the placement puts it; only the
// other points are searched. Returns their mean jet similarity.
double FitLocalShapeModel(const JetSearchContext& ctx, SubpixelShape& shape, const ShapeModel& model,
                          ShapePlacement& placement, const std::array<int32_t, kTrackedPointCount>& hold,
                          const std::array<Point2D64, kTrackedPointCount>* heldAt = nullptr);
void ProjectShapeToModel(SubpixelShape& shape, const ShapeModel& model);
double ProjectRegionShape(SubpixelShape& shape, const ShapeModel& model,
                          const std::array<double, kTrackedPointCount>& similarities,
                          const ShapePlacement& placement);

}  // namespace tracker
