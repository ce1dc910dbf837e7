// Tracker model files: face cascade, eye classifier, Gabor jets and shape models; what is
// accepted is used once.
#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

#include "FuzzInput.h"
#include "tracker/CascadeDetector.h"
#include "tracker/TrackerModels.h"

using namespace tracker;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Every reader sees every input: each checks its own header first.
    FaceCascade cascade;
    if (cascade.ParseCascade(data, size)) {
        cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(90, 120, 150));
        cascade.ScanPyramid(frame, 0, 4);
    }
    EyeClassifier eye;
    if (eye.Parse(data, size)) {
        std::vector<double> features(kEyeFeatureCount, 1.0);
        eye.Evaluate(features.data());
        cv::Mat gray(40, 40, CV_8UC1, cv::Scalar(100));
        cv::Rect a, b;
        EyeFinder().FindEyes(gray, 0, 0, 40, 40, eye, a, b);
    }
    std::vector<PointJetSet> jets;
    std::string error;
    ParseGaborJets(data, size, FeatureWindowTable::Initial(), jets, error);
    std::vector<ShapeModel> models;
    if (ParseShapeModels(data, size, models, error)) ValidateShapeModels(models, error);
    return 0;
}
