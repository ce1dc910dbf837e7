// Landmark files from the 68-point face data sets of dlib's examples
// (training_with_face_landmarks.xml, testing_with_face_landmarks.xml).
//   tracker-models dlibxml <landmarks-dir> <data-set.xml>...
// Writes "dlib-<image>-jetsonly.txt" for every image of the data sets that has
// no annotator file of its own ("dlib-<image>.txt" or "dlib-<image>-heldout.txt"
// in the folder): held-out photos stay out, and no face is taken twice.
// Those faces are small (eye distances of about 15 pixels, whole-pixel points):
// the model builder takes their jets but keeps them out of the shape models.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Landmarks68.h"

namespace trackermodels {

struct DataSetFace {
    std::string image;
    std::array<LandmarkPoint, 26> points{};
};

// Faces of one data-set file in file order; boxes without 68 parts are left
// out. False (and error set) when the file cannot be read.
bool ReadDlibDataSet(const std::string& path, std::vector<DataSetFace>& faces, std::string& error);

int RunDlibXmlCommand(int argc, char** argv);

}  // namespace trackermodels
