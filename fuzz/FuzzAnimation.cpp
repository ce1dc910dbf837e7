// Animation files: the token text reader and the binary reader (the selector picks); what loads
// is played.
#include "FuzzInput.h"
#include "engine/AnimationNode.h"

namespace {
struct Node : CAnimationNode {};

void play(Node& node) {
    node.computeFirstKeyTime();
    if (!node.buildTrackFrames()) return;
    node.start();
    for (unsigned t : {0u, 7u, 50u, 100000u}) node.evaluate(t, 1.0f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Input in = fuzz::split(data, size);
    Node node;
    bool loaded;
    if (in.selector & 1) {
        loaded = node.readBinaryFile(fuzz::writeScratch(in.data, in.size, ".bin").c_str());
    } else {
        const std::string text = in.text();
        loaded = node.loadText(text.c_str(), 1);
    }
    if (loaded) play(node);
    return 0;
}
