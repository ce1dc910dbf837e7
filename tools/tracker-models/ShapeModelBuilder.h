// Builds the shape-model file and the Gabor-jet file from annotated faces.
//   tracker-models shapes <landmarks-dir> <image-dir>[:<image-dir>...] <out-dir>
// Landmark files (landmarks/*.txt: per face a line "image [mirror]" and 26
// "x y" lines) come from tracker-landmarks. Faces in files whose name holds
// "heldout" are kept out of training and evaluate the jets and the
// whole-face model; faces in files named *-jetsonly.txt give jets but stay
// out of the shape models (see DlibXml.h).
// Validation: --leave-out STEM[:FIRST-LAST],... keeps those training faces
// (a landmark file's stem, optionally its faces by number) out of the shapes
// and the jets and writes them to <out-dir>/left-out-heldout.txt, for
// tracker-eval --models <out-dir> <out-dir>/left-out-heldout.txt. Further
// options tune the shape models (the usage line lists them).
#pragma once

namespace trackermodels {

int RunShapeCommand(int argc, char** argv);

}  // namespace trackermodels
