// Converts OpenCV's stump-based Haar cascades (XML) into the tracker's
// binary face cascade and eye classifier files.
#pragma once

#include <string>

namespace trackermodels {

struct ConvertStats {
    int stages = 0;
    int classifiers = 0;
    int unbalanced = 0;  // features whose weighted areas do not cancel
};

// Face cascade: every stage, rectangles kept in the 20 x 20 training window.
// The face box is the detector's 19 x 19 window, which starts rowShift rows
// below the top of the source window: the eye finder looks for the eyes near
// 0.3 of the box height and searches only the upper part of the box, so the
// lower eye of a tilted head needs the eye line no lower than that (the
// source window has it near 0.38). stageMargin is added to every stage sum
// (above 0: more windows pass, on faces and elsewhere). make-models.sh says
// which values the committed files use and what the others did.
struct FacePlacement {
    int rowShift = 2;
    double stageMargin = 0;
};
bool ConvertFaceCascade(const std::string& xmlPath, const std::string& outPath,
                        const FacePlacement& placement, ConvertStats& stats, std::string& error);
// Eye classifier: each stump becomes a linear learner over the 19 x 19
// window (area-resampled from the 20 x 20 window) with a two-entry table.
// maxStages > 0 keeps only the first stages (a looser classifier; the eye
// finder's position prior does the rest).
// The placement says where the 19 x 19 window lies over the source window:
// its top-left corner at (x, y) source pixels and `scale` times its size.
// It moves the eye centres the finder reports (see make-models.sh).
// stageMargin is added to every stage's score (above 0: a looser classifier).
struct EyeWindowPlacement {
    double x = 0, y = 0, scale = 1;
    double stageMargin = 0;
};
bool ConvertEyeClassifier(const std::string& xmlPath, const std::string& outPath, int maxStages,
                          const EyeWindowPlacement& placement, ConvertStats& stats, std::string& error);

}  // namespace trackermodels
