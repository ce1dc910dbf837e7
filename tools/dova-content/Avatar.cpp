#include "Avatar.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "ContentImages.h"
#include "Effects.h"
#include "markup/P3DO.h"
#include "markup/PXML.h"

namespace content {

using xmodel::Part;
using xmodel::V3;

const char* const kBoneNeck = "Bone_Neck";
const char* const kBoneHead = "Bone_Head";
const char* const kBoneJaw = "Bone_Jaw";
const char* const kHeadFrame = "Head";
const char* const kBodyFrame = "Body";

namespace {

constexpr float kPi = 3.14159265358979f;

// Blend ids follow the tracker's expression numbers, so a blend's id names its expression.
enum BlendId {
    kRightEyeClose = 1,
    kLeftEyeClose = 2,
    kRightBrowRaise = 5,
    kLeftBrowRaise = 6,
    kBrowFurrow = 7,
    kMouthAh = 8,
    kMouthOh = 11,
    kMouthEh = 12,
    kMouthSmile = 13,
    kMouthFrown = 15,  // the tracker leaves it at 0: only smileys set it
};

// World heights of the bones (Bone_Root at 0): the skin offsets are their negatives.
constexpr float kNeckY = -0.35f, kHeadY = 0.10f, kJawY = -0.05f;

// The head's centre and half sizes; the features below sit on this ellipsoid.
constexpr V3 kHeadCentre{0.0f, 0.05f, 0.0f};
constexpr V3 kHeadRadius{0.47f, 0.62f, 0.55f};

// Features, in head-space directions (x right as seen by the viewer, y up, -z to the front).
constexpr float kEyeX = 0.165f, kEyeY = 0.17f, kEyeZ = -0.415f, kEyeRadius = 0.076f;
constexpr float kLidRadius = 0.083f;
constexpr float kBrowY = 0.295f, kBrowZ = -0.472f;
constexpr float kMouthY = -0.235f;
// The lips meet here: the upper lip lies above, the lower lip (which rides on the jaw) below.
constexpr float kLipsMeet = kMouthY + 0.0015f;

V3 add(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 mul(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 normalised(V3 a) {
    float l = std::sqrt(dot(a, a));
    return l > 0 ? mul(a, 1.0f / l) : V3{0, 0, -1};
}
float gauss(float dx, float sx, float dy, float sy) {
    return std::exp(-(dx / sx) * (dx / sx) - (dy / sy) * (dy / sy));
}

// A surface of rings x segments samples with a seam: the column at the last segment repeats the
// first (other texture coordinate) and is appended after the part's original vertices by
// finishPart. `at(ring, seg)` gives the position and texture coordinate.
struct Sample {
    V3 pos;
    float u, v;
};
struct Grid {
    std::vector<unsigned> index;  // (rings + 1) x (segments + 1), into the part
    int rings, segments;
};

struct PartBuilder {
    Part part;
    std::vector<bool> isCopy;
    std::vector<unsigned> copyOf;
    std::vector<V3> outward;  // a point inside the surface, to orient the faces

    // `closed`: the last column is a seam copy of the first.
    void addGrid(int rings, int segments, bool closed, V3 inside, const std::function<Sample(int, int)>& at) {
        Grid g{{}, rings, segments};
        g.index.resize(size_t(rings + 1) * size_t(segments + 1));
        for (int r = 0; r <= rings; ++r)
            for (int s = 0; s <= segments; ++s) {
                Sample smp = at(r, s);
                unsigned i = unsigned(part.pos.size());
                part.pos.push_back(smp.pos);
                part.uv.push_back(smp.u);
                part.uv.push_back(smp.v);
                bool copy = closed && s == segments;
                isCopy.push_back(copy);
                copyOf.push_back(copy ? g.index[size_t(r) * size_t(segments + 1)] : i);
                outward.push_back(inside);
                g.index[size_t(r) * size_t(segments + 1) + size_t(s)] = i;
            }
        auto idx = [&](int r, int s) { return g.index[size_t(r) * size_t(segments + 1) + size_t(s)]; };
        for (int r = 0; r < rings; ++r)
            for (int s = 0; s < segments; ++s) {
                std::vector<unsigned> f{idx(r, s), idx(r, s + 1), idx(r + 1, s + 1), idx(r + 1, s)};
                // Drop corners that coincide (at a pole) so no face has a zero-length edge.
                std::vector<unsigned> kept;
                for (unsigned k = 0; k < 4; ++k) {
                    V3 a = part.pos[f[k]], b = part.pos[f[(k + 1) % 4]];
                    V3 d = sub(a, b);
                    if (dot(d, d) > 1e-12f) kept.push_back(f[k]);
                }
                if (kept.size() < 3) continue;
                // Front faces turn the way the engine draws them: the normal of (b-a)x(c-a) points out.
                V3 a = part.pos[kept[0]], b = part.pos[kept[1]], c = part.pos[kept[2]];
                V3 n = cross(sub(b, a), sub(c, a));
                V3 centre = mul(add(add(a, b), c), 1.0f / 3.0f);
                if (dot(n, sub(centre, inside)) < 0) std::reverse(kept.begin(), kept.end());
                part.faces.push_back(kept);
            }
    }

    // Normals from the faces, shared across seams; originals first, seam copies last.
    Part finish() {
        const size_t n = part.pos.size();
        std::vector<V3> acc(n, V3{0, 0, 0});
        for (const auto& f : part.faces) {
            V3 a = part.pos[f[0]], b = part.pos[f[1]], c = part.pos[f[2]];
            V3 fn = cross(sub(b, a), sub(c, a));
            for (unsigned i : f) acc[i] = add(acc[i], fn);
        }
        for (size_t i = 0; i < n; ++i)
            if (isCopy[i]) acc[copyOf[i]] = add(acc[copyOf[i]], acc[i]);
        for (size_t i = 0; i < n; ++i) {
            V3 v = isCopy[i] ? acc[copyOf[i]] : acc[i];
            if (dot(v, v) < 1e-20f) v = sub(part.pos[i], outward[i]);
            acc[i] = normalised(v);
        }
        std::vector<V3> normals(n);
        for (size_t i = 0; i < n; ++i) normals[i] = isCopy[i] ? acc[copyOf[i]] : acc[i];
        part.nrm = normals;

        Part q = part;
        xmodel::reorderSeams(q, isCopy, copyOf);
        return q;
    }
};

// A part named `name` (its frame, and its mesh `name` + "Shape"): textured, or in one colour.
PartBuilder texturedPart(const char* name, const char* texture, float specular, float power = 20.0f) {
    PartBuilder b;
    b.part.frame = name;
    b.part.mesh = std::string(name) + "Shape";
    b.part.texture = texture;
    b.part.specular[0] = b.part.specular[1] = b.part.specular[2] = specular;
    b.part.power = power;
    return b;
}
PartBuilder colourPart(const char* name, V3 colour, float specular) {
    PartBuilder b;
    b.part.frame = name;
    b.part.mesh = std::string(name) + "Shape";
    b.part.colour[0] = colour.x;
    b.part.colour[1] = colour.y;
    b.part.colour[2] = colour.z;
    b.part.specular[0] = b.part.specular[1] = b.part.specular[2] = specular;
    return b;
}

// A direction on the unit sphere: theta from the top, phi about y with 0 at the front (-z).
V3 direction(float theta, float phi) {
    return {std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi)};
}

// The skin's radius factor in direction n: the face's relief on the base ellipsoid.
float relief(V3 n) {
    const float front = std::fmax(0.0f, -n.z);
    const float ax = std::fabs(n.x);
    float r = 1.0f;
    r -= 0.085f * gauss(ax - 0.33f, 0.12f, n.y - 0.20f, 0.09f) * front;  // eye sockets
    r += 0.035f * gauss(n.x, 0.45f, n.y - 0.36f, 0.06f) * front;         // brow ridge
    r += 0.17f * gauss(n.x, 0.075f, n.y + 0.05f, 0.2f) * front * front;  // bridge of the nose
    r += 0.09f * gauss(n.x, 0.09f, n.y + 0.22f, 0.07f) * front;          // tip of the nose
    r += 0.05f * gauss(ax - 0.11f, 0.05f, n.y + 0.25f, 0.05f) * front;   // nostril wings
    r += 0.035f * gauss(ax - 0.40f, 0.13f, n.y + 0.12f, 0.12f) * front;  // cheeks
    r -= 0.03f * gauss(n.x, 0.2f, n.y + 0.45f, 0.08f) * front;           // above the lips
    r += 0.07f * gauss(n.x, 0.2f, n.y + 0.78f, 0.12f) * front;           // chin
    if (n.y < -0.15f) r -= 0.22f * (-n.y - 0.15f) * ax;                  // the jaw narrows
    r -= 0.05f * gauss(ax - 0.75f, 0.2f, n.y - 0.2f, 0.25f) * front;     // temples
    return r;
}

V3 skinPoint(float theta, float phi) {
    V3 n = direction(theta, phi);
    float r = relief(n);
    return {kHeadCentre.x + kHeadRadius.x * n.x * r, kHeadCentre.y + kHeadRadius.y * n.y * r,
            kHeadCentre.z + kHeadRadius.z * n.z * r};
}

// Texture coordinates of the skin: u across the head with the front at 0.5, v from the top.
float skinU(float phi) {
    return 0.5f + phi / (2.0f * kPi);
}

// A plain skin spot of the texture (the side of the head) for ears, neck and lids.
constexpr float kPlainSkinU = 0.3f, kPlainSkinV = 0.62f;

// The neck: an open tube from inside the head down to the shoulders.
void addNeck(PartBuilder& b) {
    V3 nc{0.0f, -0.7f, 0.09f};
    b.addGrid(6, 24, true, nc, [&](int r, int s) {
        float y = -0.3f - 0.65f * float(r) / 6.0f;
        float ph = -kPi + 2.0f * kPi * float(s) / 24.0f;
        float rad = 0.2f + 0.04f * float(r) / 6.0f;
        return Sample{{rad * std::sin(ph), y, nc.z - rad * 1.05f * std::cos(ph)}, kPlainSkinU, kPlainSkinV};
    });
}

// `neck`: the neck tube belongs to the skin (the big-head model carries it in its body instead).
Part makeSkin(bool neck = true) {
    PartBuilder b = texturedPart("skin", "skin.jpg", 0.08f, 12.0f);
    const int rings = 40, segments = 56;
    b.addGrid(rings, segments, true, kHeadCentre, [&](int r, int s) {
        float th = kPi * float(r) / float(rings);
        float ph = -kPi + 2.0f * kPi * float(s) / float(segments);
        return Sample{skinPoint(th, ph), skinU(ph), float(r) / float(rings)};
    });
    // Ears: flattened ellipsoids on both sides, leaning back a little.
    for (float side : {-1.0f, 1.0f}) {
        V3 c{side * 0.455f, 0.08f, 0.07f};
        b.addGrid(8, 12, true, c, [&](int r, int s) {
            float th = kPi * float(r) / 8.0f, ph = 2.0f * kPi * float(s) / 12.0f;
            V3 n = direction(th, ph);
            return Sample{{c.x + 0.045f * n.x, c.y + 0.12f * n.y + 0.02f * n.z, c.z + 0.075f * n.z},
                          kPlainSkinU,
                          kPlainSkinV};
        });
    }
    if (neck) addNeck(b);
    return b.finish();
}

Part makeEyes() {
    PartBuilder b = texturedPart("eyes", "eye.png", 0.6f, 40.0f);
    for (float side : {-1.0f, 1.0f}) {
        V3 c{side * kEyeX, kEyeY, kEyeZ};
        // The pole faces the front, so the iris is the top rows of the eye texture.
        b.addGrid(12, 16, true, c, [&](int r, int s) {
            float th = kPi * float(r) / 12.0f, ph = 2.0f * kPi * float(s) / 16.0f;
            V3 n{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), -std::cos(th)};
            return Sample{add(c, mul(n, kEyeRadius)), float(s) / 16.0f, float(r) / 12.0f};
        });
    }
    return b.finish();
}

// The upper lid of one eye: a cap over the top of the eyeball, front half, turned about the
// eye's x axis by `turn` (0: open).
V3 lidPoint(V3 c, float th, float ph, float turn) {
    V3 n = direction(th, ph);
    V3 p = mul(n, kLidRadius);
    float cy = std::cos(turn), sy = std::sin(turn);
    return add(c, V3{p.x, p.y * cy + p.z * sy, -p.y * sy + p.z * cy});
}
constexpr float kLidOpen = 0.85f;     // how far the open lid reaches from the top (radians)
constexpr float kLidClosing = 1.65f;  // the turn that closes it

Part makeLids() {
    PartBuilder b = texturedPart("lids", "skin.jpg", 0.05f);
    for (float side : {-1.0f, 1.0f}) {
        V3 c{side * kEyeX, kEyeY, kEyeZ};
        b.addGrid(5, 10, false, c, [&](int r, int s) {
            float th = kLidOpen * float(r) / 5.0f, ph = -1.9f + 3.8f * float(s) / 10.0f;
            return Sample{lidPoint(c, th, ph, 0.0f), kPlainSkinU, kPlainSkinV};
        });
    }
    return b.finish();
}

// An ellipsoid feature (brow, lip, mouth) in one colour, `tilt` turning it about z.
void addBlob(PartBuilder& b, V3 c, V3 r, float tilt, int rings = 6, int segments = 12) {
    b.addGrid(rings, segments, true, c, [&](int ring, int s) {
        // The seam runs at the back, where no expression moves anything.
        float th = kPi * float(ring) / float(rings), ph = -kPi + 2.0f * kPi * float(s) / float(segments);
        V3 n = direction(th, ph);
        float x = r.x * n.x, y = r.y * n.y;
        float ct = std::cos(tilt), st = std::sin(tilt);
        return Sample{{c.x + x * ct - y * st, c.y + x * st + y * ct, c.z + r.z * n.z}, 0.5f, 0.5f};
    });
}

Part makeBrows() {
    PartBuilder b = colourPart("brows", {0.22f, 0.14f, 0.09f}, 0.02f);
    for (float side : {-1.0f, 1.0f})
        addBlob(b, {side * 0.17f, kBrowY, kBrowZ}, {0.085f, 0.017f, 0.025f}, side * -0.18f);
    return b.finish();
}

Part makeLips() {
    PartBuilder b = colourPart("lips", {0.72f, 0.33f, 0.32f}, 0.3f);
    addBlob(b, {0.0f, kMouthY + 0.022f, -0.508f}, {0.105f, 0.02f, 0.03f}, 0.0f, 8, 16);    // upper
    addBlob(b, {0.0f, kMouthY - 0.024f, -0.503f}, {0.097f, 0.025f, 0.032f}, 0.0f, 8, 16);  // lower
    return b.finish();
}

Part makeMouth() {
    PartBuilder b = colourPart("mouth", {0.18f, 0.04f, 0.05f}, 0.0f);
    addBlob(b, {0.0f, kMouthY - 0.01f, -0.47f}, {0.09f, 0.05f, 0.03f}, 0.0f);
    return b.finish();
}

// Every vertex of `p` on one bone (the skin offset `offsetY` is the bone's height, negated).
Part bindAll(Part p, const char* bone, float offsetY) {
    Part::Bone b{bone, {}, {}, offsetY};
    for (unsigned i = 0; i < p.pos.size(); ++i) {
        b.v.push_back(i);
        b.w.push_back(1.0f);
    }
    p.bones = {b};
    return p;
}

// The big-head model's body, small beside its head: the neck and the shoulders in a shirt.
Part makeNeck() {
    PartBuilder b = texturedPart("neck", "skin.jpg", 0.08f, 12.0f);
    addNeck(b);
    return bindAll(b.finish(), kBoneNeck, -kNeckY);
}

Part makeShoulders() {
    PartBuilder b = colourPart("shoulders", {0.16f, 0.32f, 0.62f}, 0.05f);
    addBlob(b, {0.0f, -1.02f, 0.1f}, {0.52f, 0.24f, 0.3f}, 0.0f, 10, 20);
    // The shoulders stay where the model stands; they move with it, not with the neck.
    return bindAll(b.finish(), "Bone_Root", 0.0f);
}

bool isBodyPart(const Part& p) {
    return p.frame == "neck" || p.frame == "shoulders";
}

// Skin weights: the neck below the jaw line, the jaw and chin in front, the rest on the head.
void skin(Part& p, bool lowerLip = false) {
    Part::Bone head{kBoneHead, {}, {}, -kHeadY}, jaw{kBoneJaw, {}, {}, -kJawY},
        neck{kBoneNeck, {}, {}, -kNeckY};
    for (unsigned i = 0; i < p.pos.size(); ++i) {
        V3 q = p.pos[i];
        if (q.y < -0.62f || (q.y < -0.42f && q.z > -0.1f)) {
            neck.v.push_back(i);
            neck.w.push_back(1.0f);
        } else if (lowerLip || (q.y < -0.25f && q.z < -0.1f)) {
            float t = lowerLip ? 1.0f : std::fmin(1.0f, (-0.25f - q.y) / 0.12f);
            jaw.v.push_back(i);
            jaw.w.push_back(t);
            if (t < 1.0f) {
                head.v.push_back(i);
                head.w.push_back(1.0f - t);
            }
        } else {
            head.v.push_back(i);
            head.w.push_back(1.0f);
        }
    }
    for (auto* bone : {&head, &jaw, &neck})
        if (!bone->v.empty()) p.bones.push_back(*bone);
}

// How much the jaw moves a skin point when the mouth opens: full on the chin, nothing above
// the mouth corners or behind the cheeks.
float jawWeight(V3 q) {
    if (q.z > -0.15f) return 0.0f;
    float below = std::fmin(1.0f, std::fmax(0.0f, (kMouthY - 0.01f - q.y) / 0.1f));
    float across = std::fmax(0.0f, 1.0f - std::pow(std::fabs(q.x) / 0.33f, 2.0f));
    float onHead = std::fmin(1.0f, std::fmax(0.0f, (q.y + 0.56f) / 0.1f));  // not the neck below the chin
    return below * across * onHead;
}

// How far the mouth opens ("Ah"), in radians of the jaw: wide enough to read on a face 50 pixels
// across, as the avatar shows in a 320 x 240 picture.
constexpr float kJawOpen = 0.3f;

// The jaw turns about a hinge under the ears; the opening is its rotation as offsets.
V3 jawOffset(V3 q, float angle) {
    const V3 hinge{0.0f, -0.02f, 0.12f};
    V3 p = sub(q, hinge);
    float c = std::cos(angle), s = std::sin(angle);
    // Positive angles drop the chin: the front (-z) swings down and back towards the hinge.
    V3 turned{p.x, p.y * c + p.z * s, -p.y * s + p.z * c};
    return sub(turned, p);
}

using Offsets = std::vector<std::vector<Avatar::Offset>>;

void put(Offsets& o, unsigned v, int id, V3 d) {
    if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) < 1e-5f) return;
    o[v].push_back({id, d});
}

Offsets skinOffsets(const Part& p) {
    Offsets o(p.original);
    for (unsigned v = 0; v < p.original; ++v) {
        V3 q = p.pos[v];
        float jw = jawWeight(q);
        put(o, v, kMouthAh, mul(jawOffset(q, kJawOpen), jw));
        put(o, v, kMouthOh, mul(add(jawOffset(q, 0.14f), V3{-0.2f * q.x, 0, 0}), jw));
        put(o, v, kMouthEh, mul(jawOffset(q, 0.1f), jw));
        // A smile lifts the cheeks beside the mouth corners.
        float cheek = gauss(std::fabs(q.x) - 0.16f, 0.09f, q.y - (kMouthY + 0.05f), 0.09f) *
                      (q.z < -0.2f ? 1.0f : 0.0f);
        put(o, v, kMouthSmile, V3{0.03f * (q.x > 0 ? 1.0f : -1.0f) * cheek, 0.09f * cheek, -0.025f * cheek});
        // A frown drags the skin beside the mouth corners down and lifts the chin under the lip.
        float drag = gauss(std::fabs(q.x) - 0.15f, 0.07f, q.y - (kMouthY - 0.04f), 0.08f) *
                     (q.z < -0.2f ? 1.0f : 0.0f);
        float chin = gauss(q.x, 0.1f, q.y - (kMouthY - 0.12f), 0.06f) * (q.z < -0.2f ? 1.0f : 0.0f);
        put(o, v, kMouthFrown, V3{0, -0.07f * drag + 0.02f * chin, -0.01f * chin});
        // Raised brows lift the forehead skin above them.
        float brow =
            gauss(std::fabs(q.x) - 0.17f, 0.12f, q.y - kBrowY - 0.03f, 0.08f) * (q.z < -0.25f ? 1.0f : 0.0f);
        put(o, v, q.x < 0 ? kRightBrowRaise : kLeftBrowRaise, V3{0, 0.05f * brow, 0});
        // A furrow pulls the skin between the brows down and in.
        float inner = gauss(q.x, 0.1f, q.y - kBrowY, 0.08f) * (q.z < -0.3f ? 1.0f : 0.0f);
        put(o, v, kBrowFurrow, V3{0, -0.035f * inner, 0.01f * inner});
    }
    return o;
}

Offsets lidOffsets(const Part& p) {
    Offsets o(p.original);
    for (unsigned v = 0; v < p.original; ++v) {
        V3 q = p.pos[v];
        V3 c{q.x < 0 ? -kEyeX : kEyeX, kEyeY, kEyeZ};
        V3 rel = sub(q, c);
        float cy = std::cos(kLidClosing), sy = std::sin(kLidClosing);
        V3 closed{rel.x, rel.y * cy + rel.z * sy, -rel.y * sy + rel.z * cy};
        // Half-way the straight path would cut through the eyeball: push it out to the lid's sphere.
        put(o, v, q.x < 0 ? kRightEyeClose : kLeftEyeClose, sub(closed, rel));
    }
    return o;
}

Offsets browOffsets(const Part& p) {
    Offsets o(p.original);
    for (unsigned v = 0; v < p.original; ++v) {
        V3 q = p.pos[v];
        put(o, v, q.x < 0 ? kRightBrowRaise : kLeftBrowRaise, V3{0, 0.1f, -0.012f});
        // Frowning pulls the inner ends down hard and together and lifts the outer ends: the
        // brows slant into a V that reads on a face 50 pixels across.
        float inner = std::fmax(0.0f, 1.0f - (std::fabs(q.x) - 0.08f) / 0.17f);
        inner = std::fmin(1.0f, inner);
        put(o, v, kBrowFurrow,
            V3{(q.x < 0 ? 1.0f : -1.0f) * 0.035f * inner, -0.1f * inner + 0.03f * (1.0f - inner),
               -0.008f * inner});
    }
    return o;
}

Offsets mouthOffsets(const Part& p, bool lips) {
    Offsets o(p.original);
    for (unsigned v = 0; v < p.original; ++v) {
        V3 q = p.pos[v];
        const bool lower = q.y < (lips ? kLipsMeet : kMouthY - 0.01f);
        const float corner = std::fmin(1.0f, std::fabs(q.x) / 0.1f);
        const float sign = q.x < 0 ? -1.0f : 1.0f;
        if (lower)
            put(o, v, kMouthAh, jawOffset(q, kJawOpen));
        else
            put(o, v, kMouthAh, V3{0, 0.008f, 0});
        // Oh: narrow and round, pushed forward, a little open.
        V3 oh{-0.38f * q.x, (lower ? -0.03f : 0.012f) * (1.0f - corner * corner), -0.022f};
        put(o, v, kMouthOh, lower ? add(oh, jawOffset(q, 0.08f)) : oh);
        // Eh: wider, open on the teeth.
        V3 eh{0.24f * q.x, lower ? -0.045f : 0.01f, 0.004f};
        put(o, v, kMouthEh, eh);
        // Smile: corners out and well up.
        put(o, v, kMouthSmile,
            V3{0.34f * q.x, 0.11f * corner * corner + (lower ? 0.008f : 0.0f), 0.02f * corner});
        // Frown: the corners well down, the middle of the upper lip up a little, the lower lip
        // pushed up against it: an arch.
        const float middle = 1.0f - corner * corner;
        put(o, v, kMouthFrown,
            V3{-0.08f * q.x, -0.11f * corner * corner + (lower ? 0.02f * middle : 0.012f * middle),
               -0.012f * middle});
        (void)sign;
    }
    return o;
}

// One option of the 3DO document's positioning channels.
P3DO::PPositioning::PPosition* channel(const char* name, float factor, float lo, float hi) {
    auto* p = new P3DO::PPositioning::PPosition;
    p->setName(name);
    p->setEnable(true);
    p->setFactor(factor);
    p->setMinimum(lo);
    p->setMaximum(hi);
    return p;
}

// World length of one pixel of the tracking frame at the avatar's depth.
constexpr float kPixel = 0.004f;

// The big-head model's scale over the live video for a face of scale 1.
constexpr float kBigHeadScale = 100.0f;

bool write3DO(const std::string& path, const std::string& name, bool bigHead) {
    P3DO o;
    o.setName(name.c_str());
    o.setDescription(bigHead ? "Big head" : "Default avatar");
    o.setType("SKINNING");
    o.setUpdated("20070625");
    o.setBigHead(bigHead);
    P3DO::PPositioning* pos = o.getPositioning();
    pos->setRotation("HORIZONTAL");
    pos->getOffset()->setSX(1.0f);
    pos->getOffset()->setSY(1.0f);
    pos->getOffset()->setSZ(1.0f);
    if (bigHead) {
        // Over the live video the model's own offset places its head on the face: the point
        // between the eyes goes onto the one the tracker finds, and sZ scales the model from
        // the tracker's face scale (1 for a face of the tracker's model size).
        pos->getOffset()->setX(0.0f);
        pos->getOffset()->setY(-kEyeY);
        pos->getOffset()->setZ(-kEyeZ);
        pos->getOffset()->setSZ(kBigHeadScale);
    }
    // Status 0 places the head at root + scene position + channel values: x and y are the eye
    // midpoint in pixels of the 320 x 240 tracking frame, so 4 mm a pixel and a root offset that
    // puts a face at the frame's eye line in the middle; z keeps its depth (factor 0 and limits 0
    // give the same -1 at attach and while tracking); angles pass in radians.
    pos->getRootOffset()->setX(-160.0f * kPixel);
    pos->getRootOffset()->setY(100.0f * kPixel);
    pos->getRootOffset()->setZ(0.0f);
    pos->getRootOffset()->setScale(1.0f);
    pos->getPositionList()->Add(channel("X", kPixel, -3.0f, 3.0f));
    pos->getPositionList()->Add(channel("Y", kPixel, -3.0f, 3.0f));
    pos->getPositionList()->Add(channel("Z", 0.0f, 0.0f, 0.0f));
    pos->getPositionList()->Add(channel("RX", 1.0f, -1.2f, 1.2f));
    pos->getPositionList()->Add(channel("RY", 1.0f, -1.2f, 1.2f));
    pos->getPositionList()->Add(channel("RZ", 1.0f, -1.2f, 1.2f));
    // The neck takes part of the head's turn, the head the rest.
    for (auto [bone, share] : {std::pair{kBoneNeck, 0.4f}, std::pair{kBoneHead, 0.6f}}) {
        auto* s = new P3DO::PSkeleton;
        s->setName(bone);
        s->setEnable(true);
        s->getFactor()->setX(share);
        s->getFactor()->setY(share);
        s->getFactor()->setZ(share);
        o.getSkeletonList()->Add(s);
    }
    // Calibration records apply by position: one per tracked value, in the tracker's order;
    // the values the tracker leaves at 0 stay disabled.
    static const char* const kExpressionNames[18] = {
        "Eye Close",           "Right Eye Close",     "Left Eye Close",     "Eye Open Wide",
        "Eyebrow Raise",       "Right Eyebrow Raise", "Left Eyebrow Raise", "Eyebrow Furrow",
        "Mouth Ah-shaped",     "Mouth Disgust",       "Mouth Downward",     "Mouth Oh-shaped",
        "Mouth Eh-shaped",     "Mouth Smile",         "Mouth Open Smile",   "Mouth Frown",
        "Left Mouth Pulldown", "Right Mouth Pulldown"};
    for (const char* name : kExpressionNames) {
        auto* e = new P3DO::PExpression;
        e->setName(name);
        bool driven = false;
        for (const BlendShape& b : avatarBlendShapes()) driven = driven || std::string(b.expression) == name;
        e->setEnable(driven);
        e->setFactor(1.0f);
        e->setMinimum(0.0f);
        e->setMaximum(1.0f);
        o.getExpressionList()->Add(e);
    }
    for (const BlendShape& b : avatarBlendShapes()) {
        auto* bl = new P3DO::PBlend;
        bl->setID(b.id);
        bl->setExpression(b.expression);
        o.getBlendList()->Add(bl);
    }
    // The keyframe animation a smiley plays on the head ("Bounce", in the engine's binary form).
    auto* bounce = new P3DO::PAnimation;
    bounce->setName("Bounce");
    bounce->setSource("Bounce.x");
    bounce->setDuration(float(kBounceTicks));
    o.getAnimationList()->Add(bounce);
    o.getSmoothing()->setPositionLevel(2);
    o.getSmoothing()->setRotationLevel(2);
    o.getSmoothing()->setEyeLevel(1);
    o.getSmoothing()->setMouthLevel(1);
    return PXML::compose3DOXML(&o, path.c_str());
}

}  // namespace

const std::vector<BlendShape>& avatarBlendShapes() {
    static const std::vector<BlendShape> shapes{
        {kRightEyeClose, "Right Eye Close"},
        {kLeftEyeClose, "Left Eye Close"},
        {kRightBrowRaise, "Right Eyebrow Raise"},
        {kLeftBrowRaise, "Left Eyebrow Raise"},
        {kBrowFurrow, "Eyebrow Furrow"},
        {kMouthAh, "Mouth Ah-shaped"},
        {kMouthOh, "Mouth Oh-shaped"},
        {kMouthEh, "Mouth Eh-shaped"},
        {kMouthSmile, "Mouth Smile"},
        {kMouthFrown, "Mouth Frown"},
    };
    return shapes;
}

Avatar buildAvatar() {
    Avatar a;
    Part skinPart = makeSkin();
    skin(skinPart);
    Part eyes = makeEyes();
    skin(eyes);
    Part lids = makeLids();
    skin(lids);
    Part brows = makeBrows();
    skin(brows);
    Part lips = makeLips();
    // The lower lip rides on the jaw, the upper one on the head.
    {
        Part::Bone head{kBoneHead, {}, {}, -kHeadY}, jaw{kBoneJaw, {}, {}, -kJawY};
        for (unsigned i = 0; i < lips.pos.size(); ++i) {
            Part::Bone& b = lips.pos[i].y < kLipsMeet ? jaw : head;
            b.v.push_back(i);
            b.w.push_back(1.0f);
        }
        lips.bones = {head, jaw};
    }
    Part mouth = makeMouth();
    skin(mouth);

    a.offsets.push_back(skinOffsets(skinPart));
    a.offsets.push_back(Offsets(eyes.original));
    a.offsets.push_back(lidOffsets(lids));
    a.offsets.push_back(browOffsets(brows));
    a.offsets.push_back(mouthOffsets(lips, true));
    a.offsets.push_back(mouthOffsets(mouth, false));
    a.parts = {skinPart, eyes, lids, brows, lips, mouth};
    return a;
}

std::string avatarModelText(const Avatar& a) {
    using xmodel::matrix;
    std::string s = "xof 0303txt 0032\n";
    s += xmodel::extensionTemplates();
    s += "AnimTicksPerSecond {\n 4800;\n}\n\n";
    s += "Frame " + std::string(a.bigHead ? "BigHead" : "Head_BH") + " {\n FrameTransformMatrix {\n  " +
         matrix(0, 0, 0) + "\n }\n";
    s += " Frame Bone_Root {\n  FrameTransformMatrix {\n   " + matrix(0, 0, 0) + "\n  }\n";
    s += "  Frame " + std::string(kBoneNeck) + " {\n   FrameTransformMatrix {\n    " + matrix(0, kNeckY, 0) +
         "\n   }\n";
    s += "   Frame " + std::string(kBoneHead) + " {\n    FrameTransformMatrix {\n     " +
         matrix(0, kHeadY - kNeckY, 0) + "\n    }\n";
    s += "    Frame " + std::string(kBoneJaw) + " {\n     FrameTransformMatrix {\n      " +
         matrix(0, kJawY - kHeadY, 0) + "\n     }\n    }\n";
    s += "   }\n  }\n }\n";
    // The big-head model groups its parts in the frames "Head" and "Body": over the live video
    // only the first is shown.
    const char* group = nullptr;
    std::string ind = " ";
    for (const Part& p : a.parts) {
        const char* wanted = !a.bigHead ? nullptr : isBodyPart(p) ? kBodyFrame : kHeadFrame;
        if (wanted != group) {
            if (group) s += " }\n";
            if (wanted)
                s += " Frame " + std::string(wanted) + " {\n  FrameTransformMatrix {\n   " + matrix(0, 0, 0) +
                     "\n  }\n";
            group = wanted;
            ind = group ? "  " : " ";
        }
        s += ind + "Frame " + p.frame + " {\n" + ind + " FrameTransformMatrix {\n" + ind + "  " +
             matrix(0, 0, 0) + "\n" + ind + " }\n";
        xmodel::writeMesh(s, p, ind + " ");
        s += ind + "}\n";
    }
    if (group) s += " }\n";
    s += "}\n";
    return s;
}

std::string avatarOptimizeText(const Avatar& a) {
    std::string s = "Frame Head {\r\n";
    char b[160];
    for (size_t k = 0; k < a.parts.size(); ++k) {
        const Part& p = a.parts[k];
        s += "\tFrame " + p.frame + " {\r\n\t\tMesh " + p.mesh + " {\r\n";
        for (unsigned v = 0; v < p.original; ++v) {
            const auto& list = a.offsets[k][v];
            if (list.empty()) continue;
            std::snprintf(b, sizeof b, "\t\t\t%u_", v);
            s += b;
            for (const auto& o : list) {
                std::snprintf(b, sizeof b, "%d:%f,%f,%f;", o.id, double(o.d.x), double(o.d.y), double(o.d.z));
                s += b;
            }
            s += "\r\n";
        }
        s += "\t\t}\r\n\t}\r\n";
    }
    s += "}";
    return s;
}

Avatar buildBigHeadAvatar() {
    Avatar a = buildAvatar();
    a.bigHead = true;
    // The neck leaves the head's skin for the body; the skin's other vertices keep their order.
    Part skinPart = makeSkin(false);
    skin(skinPart);
    a.offsets[0] = skinOffsets(skinPart);
    a.parts[0] = skinPart;
    for (Part body : {makeNeck(), makeShoulders()}) {
        a.offsets.push_back(Offsets(body.original));
        a.parts.push_back(body);
    }
    return a;
}

namespace {

bool writeModel(const std::string& folder, const std::string& name, const Avatar& a) {
    return xmodel::writeFile(folder + "/Neutral.x", avatarModelText(a)) &&
           xmodel::writeFile(folder + "/Optimize.x", avatarOptimizeText(a)) &&
           writeSkinTexture(folder + "/skin.jpg") && writeEyeTexture(folder + "/eye.png") &&
           writeBounceAnimation(folder + "/Bounce.x") && write3DO(folder + "/3DO.xml", name, a.bigHead);
}

}  // namespace

bool writeAvatar(const std::string& folder, const std::string& name) {
    return writeModel(folder, name, buildAvatar());
}

bool writeBigHeadAvatar(const std::string& folder, const std::string& name) {
    return writeModel(folder, name, buildBigHeadAvatar());
}

}  // namespace content
