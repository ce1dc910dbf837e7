// Helpers shared by the animation file readers and writers.
#pragma once

#include <cfloat>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/AnimationNode.h"

namespace anim_detail {

// The bytes of a source: the text itself (inMemory) or the whole file at a path. False
// for a null source, a path the file system does not know, or a file that cannot be read.
bool readSource(const char* source, bool inMemory, std::string& bytes);

// A tick from a parsed number: truncated toward zero and taken as 32 bits (negative
// values wrap). False for a value no 32-bit field can hold, and for NaN.
inline bool toTick(double d, uint32_t& out) {
    if (!(d > -2147483649.0 && d < 4294967296.0)) return false;
    out = static_cast<uint32_t>(static_cast<int64_t>(d));
    return true;
}

// Narrowing that saturates to infinity instead of leaving the float range.
inline float toFloat(double d) {
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

// Leading white space, an optional sign, decimal digits up to the first other
// character. Saturates far beyond any 32-bit value.
int64_t parseInteger(std::string_view text);

// Leading white space, an optional sign, digits, optional fraction and exponent, up to
// the first character that does not fit; 0 when no number starts there.
double parseDecimal(std::string_view text);

// The tick distance between the first two rotation keys of the set's first track (as
// the node holds them); 0 when that track has fewer than two.
inline uint32_t headKeyStep(const AnimSet& set) {
    if (set.tracks.empty()) return 0;
    const auto& r = set.tracks.front().rotationKeys;
    return r.size() >= 2 ? r[1].time - r[0].time : 0;
}

}  // namespace anim_detail
