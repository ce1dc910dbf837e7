// Builds the shape-model file and the Gabor-jet file.
#pragma once

namespace trackermodels {

int RunShapeCommand(int argc, char** argv);

}  // namespace trackermodels
