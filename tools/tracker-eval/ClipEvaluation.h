// The tracker on a real talking-face clip, driven as the program drives it,
// against dlib's detector + 68-point predictor on every frame.
#pragma once

#include <string>

namespace tracker {
class ZamoTracker;
}

namespace trackereval {

// The evaluation clip in the test-data cache (scripts/install-deps.sh fetches
// it; DOVA_TRACKER_CLIPS overrides the folder).
std::string DefaultClipPath();

struct ClipOptions {
    bool perFrame = false;  // one line per frame
    bool points = false;    // per-point offsets on the clip
};

// Returns the process exit code: 0 evaluated, 1 the clip or dlib is missing.
int RunClipEvaluation(tracker::ZamoTracker& t, const std::string& clip, const ClipOptions& options);

}  // namespace trackereval
