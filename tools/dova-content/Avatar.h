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

struct Avatar {
    std::vector<xmodel::Part> parts;
    // Per part, per original vertex: (blend id, offset) pairs.
    struct Offset {
        int id;
        xmodel::V3 d;
    };
    std::vector<std::vector<std::vector<Offset>>> offsets;
};

Avatar buildAvatar();

// "Neutral.x": the frame hierarchy with bones and the parts.
std::string avatarModelText(const Avatar& a);
// "Optimize.x": the blend-shape offsets per part (CRLF, no final line end).
std::string avatarOptimizeText(const Avatar& a);

// Writes Neutral.x, Optimize.x, the textures and 3DO.xml of avatar `name` into `folder`.
bool writeAvatar(const std::string& folder, const std::string& name);

}  // namespace content
