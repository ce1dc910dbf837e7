// Builds the shape-model file and the Gabor-jet file from annotated faces.
//   tracker-models shapes <landmarks-dir> <image-dir> <out-dir>
// Landmark files (landmarks/*.txt: image name [mirror], then 26 "x y" lines)
// come from tracker-landmarks. Files named *-mirror.txt are held out of
// training and used to evaluate the jets and the whole-face model.
#pragma once

namespace trackermodels {

int RunShapeCommand(int argc, char** argv);

}  // namespace trackermodels
