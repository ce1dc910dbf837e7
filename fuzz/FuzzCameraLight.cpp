// Camera and light files (the line reader); what loads is played.
#include "FuzzInput.h"
#include "engine/AnimationNode.h"

namespace {
struct Node : CAnimationNode {};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Node node;
    if (node.readTextFile(text.c_str(), 1)) {
        node.computeFirstKeyTime();
        if (node.buildTrackFrames()) {
            node.start();
            for (unsigned t : {0u, 7u, 50u, 100000u}) node.evaluate(t, 1.0f);
        }
    }
    return 0;
}
