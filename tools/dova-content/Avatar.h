// The default avatar: a parametric human head (skin with eye sockets, nose, cheeks, chin and
// ears, a neck, eyeballs with upper lids, brows, lips and the inside of the mouth), skinned to
// the bones the skeleton control turns, with one blend shape for every expression the tracker
// computes.
#pragma once

#include <string>
#include <vector>

#include "XModel.h"

namespace content {

// One blend shape: its id in the model's optimize data and the expression that drives it.
struct BlendShape {
    int id;
    const char* expression;
};

// The blend shapes of the default avatar, in the order of the model's blend list.
const std::vector<BlendShape>& avatarBlendShapes();

// The bones of the model, root first; the skeleton control turns the neck and the head.
extern const char* const kBoneNeck;
extern const char* const kBoneHead;
extern const char* const kBoneJaw;
// The big-head model's two groups of parts: over the live video only the head shows.
extern const char* const kHeadFrame;
extern const char* const kBodyFrame;

struct Avatar {
    std::vector<xmodel::Part> parts;
    // Per part, per original vertex: (blend id, offset) pairs.
    struct Offset {
        int id;
        xmodel::V3 d;
    };
    std::vector<std::vector<std::vector<Offset>>> offsets;
    // A big-head model: the head's parts in the frame kHeadFrame, a small body in kBodyFrame.
    bool bigHead = false;
};

Avatar buildAvatar();
// The default head on a small body (neck and shoulders), as a big-head model.
Avatar buildBigHeadAvatar();

// "Neutral.x": the frame hierarchy with bones and the parts.
std::string avatarModelText(const Avatar& a);
// "Optimize.x": the blend-shape offsets per part (CRLF, no final line end).
std::string avatarOptimizeText(const Avatar& a);

// Writes Neutral.x, Optimize.x, the textures and 3DO.xml of avatar `name` into `folder`.
bool writeAvatar(const std::string& folder, const std::string& name);
// The same files of the big-head model, whose 3DO.xml says bighead="Yes" and gives the offset
// that puts its head on the face over the live video.
bool writeBigHeadAvatar(const std::string& folder, const std::string& name);

}  // namespace content
