#include "ShapeModelBuilder.h"

#include <cstdio>

namespace trackermodels {

int RunShapeCommand(int, char**) {
    std::fprintf(stderr, "tracker-models: shapes: not available\n");
    return 1;
}

}  // namespace trackermodels
