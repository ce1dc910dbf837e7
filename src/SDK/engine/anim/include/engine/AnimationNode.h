// Keyframe animation data shared by object animations, cameras and lights: animation
// sets of tracks with rotation, scale, position and matrix keys, named base frames,
// playback switches, sampling, key-run compaction, and the animation files.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "d3d9/d3dx9.h"
#include "engine/MeshFrame.h"

class CViewWnd;

// Key records. The binary animation file stores them exactly as laid out here.
struct RotationKey {
    uint32_t time;
    uint32_t holdUntil;  // 0, or the last tick of the run of equal keys this key stands for
    float x, y, z, w;
};
struct VectorKey {
    uint32_t time;
    uint32_t holdUntil;
    float x, y, z;
};
struct MatrixKey {
    uint32_t time;
    uint32_t holdUntil;
    float m[16];  // row by row, _11 .. _44
};
static_assert(sizeof(RotationKey) == 24 && sizeof(VectorKey) == 20 && sizeof(MatrixKey) == 72);

struct FrameRecord {
    std::string name;
    D3DXMATRIX matrix;  // identity until a matrix is read
};

struct AnimTrack {
    std::string name;            // the frame the track drives
    MeshFrame* frame = nullptr;  // bound frame; not owned when it belongs to a model
    std::vector<VectorKey> positionKeys;
    std::vector<VectorKey> scaleKeys;
    std::vector<RotationKey> rotationKeys;
    std::vector<MatrixKey> matrixKeys;
};

struct AnimSet {
    std::string name;  // empty: the set has no name
    uint32_t lastKeyTime = 0;
    uint32_t trackCount = 0;
    uint32_t keyStep = 0;
    std::list<AnimTrack> tracks;  // newest first
};

// Where a time falls in a key array: value = prev + (next - prev) x f.
struct KeySpan {
    uint32_t prev = 0;
    uint32_t next = 0;
    float f = 0.0f;
};

// Plain sampling: the first key later than t and the one before it; before the first
// key the first, after the last the last. Holds play no part. Needs n > 0.
template <class Key>
KeySpan findBracketingKeys(const Key* keys, uint32_t n, uint32_t t) {
    KeySpan s;
    uint32_t i = 0;
    while (i < n && !(keys[i].time > t)) ++i;
    if (i < n) {
        s.next = i;
        s.prev = i == 0 ? 0 : i - 1;
    } else {
        s.prev = s.next = n - 1;
    }
    const uint32_t t0 = keys[s.prev].time;
    const int32_t span = static_cast<int32_t>(keys[s.next].time - t0);
    s.f = span == 0 ? 0.0f : static_cast<float>(t - t0) / static_cast<float>(span);
    return s;
}

// Sampling that honours holds: a time inside a key's hold gives that key; between two
// keys the value runs from the end of the earlier key's hold to the next key. Needs n > 0.
template <class Key>
KeySpan findHeldKeys(const Key* keys, uint32_t n, uint32_t t) {
    KeySpan s;
    uint32_t i = 0;
    for (; i < n; ++i) {
        if (keys[i].time <= t && t <= keys[i].holdUntil) {
            s.prev = s.next = i;
            break;
        }
        if (t < keys[i].time) {
            s.next = i;
            s.prev = i == 0 ? 0 : i - 1;
            break;
        }
    }
    if (i == n) s.prev = s.next = n - 1;
    const Key& p = keys[s.prev];
    const uint32_t t0 = (p.holdUntil == 0 || s.prev == s.next) ? p.time : p.holdUntil;
    const uint32_t t1 = keys[s.next].time;
    s.f = t1 == t0 ? 0.0f : static_cast<float>(t - t0) / static_cast<float>(static_cast<int32_t>(t1 - t0));
    return s;
}

// Runs of equal consecutive keys become one key whose holdUntil is the run's last tick
// (a lone key keeps its own). Every run is kept, the last one included.
std::vector<RotationKey> compactKeys(const std::vector<RotationKey>& keys);
std::vector<VectorKey> compactKeys(const std::vector<VectorKey>& keys);
std::vector<MatrixKey> compactKeys(const std::vector<MatrixKey>& keys);

// Yaw, pitch and roll (radians) that D3DXMatrixRotationYawPitchRoll turns into the matrix.
void matrixToYawPitchRoll(const float* matrix, float* yaw, float* pitch, float* roll);

class CPlaybackBase {
public:
    CPlaybackBase() = default;
    CPlaybackBase(const CPlaybackBase&) = delete;
    CPlaybackBase& operator=(const CPlaybackBase&) = delete;
    virtual ~CPlaybackBase() = default;
    virtual bool start() {
        stopped = false;
        currentFrame = 0;
        return true;
    }
    virtual bool stop() {
        currentFrame = 0;
        stopped = true;
        return true;
    }
    virtual bool setPaused(bool pause) {
        paused = pause;
        return true;
    }
    virtual int nextFrame() { return isPlaying() ? ++currentFrame : 0; }
    virtual bool isPlaying() const { return !stopped && currentFrame < frameCount; }
    virtual bool reserved1(int) { return true; }
    virtual bool reserved2() { return true; }
    virtual void addView(CViewWnd* view) = 0;

    // Switched from any thread while a render thread samples.
    std::atomic<int> frameCount{0};
    std::atomic<int> currentFrame{0};
    std::atomic<bool> stopped{true};
    std::atomic<bool> paused{false};
};

class CAnimationNode : public CPlaybackBase {
public:
    CAnimationNode();
    ~CAnimationNode() override;

    bool isPlaying() const override { return !stopped; }
    void addView(CViewWnd* view) override;
    // Samples the head set at time + firstKeyTime into the tracks' frames, scaled by weight.
    virtual void evaluate(unsigned time, float weight);

    void removeView(CViewWnd* view);
    const std::vector<CViewWnd*>& views() const { return m_views; }

    // Frees every set, track, key and frame record (and the standalone frames it made).
    void clear();
    const FrameRecord* findFrameRecord(const std::string& name) const;
    // Points every track at the frame of its name under root (null when there is none).
    void bindToHierarchy(D3DXFRAME* root);
    void computeFirstKeyTime();
    // Gives every track a standalone frame in its base pose. False (and nothing changed)
    // when the node has frame records but none for some track.
    bool buildTrackFrames();

    // Animation text (token reader): clears the node, then reads. size 1: source is the
    // text itself; any other size: source is a file path.
    bool loadText(const char* source, int size);
    // Writes the head set as animation text, runs of equal keys compacted. The node is unchanged.
    bool writeTextFile(const char* path) const;
    // Camera and light text (line reader): adds to what the node holds. mode 1: source is
    // the text itself; any other mode: a file path. On failure the node is unchanged.
    bool readTextFile(const char* source, int mode);
    // Binary animation file: one set.
    bool readBinaryFile(const char* path);
    // Writes the head set, runs of equal keys compacted. The node is unchanged.
    bool writeBinaryFile(const char* path) const;

    std::list<FrameRecord> frames;     // newest first
    std::list<AnimSet> animationSets;  // newest first: the head is the set read last
    uint32_t firstKeyTime = 0;
    D3DXMATRIX currentMatrix;

private:
    struct FrameDeleter {
        void operator()(MeshFrame* f) const;
    };
    std::vector<CViewWnd*> m_views;
    std::vector<std::unique_ptr<MeshFrame, FrameDeleter>> m_ownFrames;
};

// Reads an animation file into a node the way the engine's load operation chooses its
// reader: isBinaryFile != 0 -> binary file at source (size must be 0); otherwise
// animation text (size 1: source is the text, else a path). Computes firstKeyTime on
// success.
bool loadAnimationSource(CAnimationNode& node, const char* source, int size, int isBinaryFile);
