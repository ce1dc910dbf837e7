// The built-in engine: the facial feature tracker library behind CFacialTracking.
#pragma once

#include <memory>

#include "vistrack/TrackingEngine.h"

namespace dova::vistrack {

// Model files come from $DOVA_TRACKER_MODELS, else the build's content/tracker.
std::unique_ptr<TrackingEngine> makeZamoEngine(int width, int height);

}  // namespace dova::vistrack
