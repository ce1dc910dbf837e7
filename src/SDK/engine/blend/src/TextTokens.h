#pragma once
// The blend-shape text reader's view of the engine's shared token operations.
#include "CharStream.h"
#include "engine/TextTokens.h"

namespace dova::blend {

// The process-wide stream slot of the blend-shape text readers: one read at a time.
CTextStreamSlot& blendTextStreamSlot();

namespace tokens {

enum : int {
    kError = TOKEN_ERROR,
    kOpen = TOKEN_OPEN_BRACE,
    kClose = TOKEN_CLOSE_BRACE,
    kFrameTransformMatrix = TOKEN_FRAME_TRANSFORM_MATRIX,
    kFrame = TOKEN_FRAME,
    kMesh = TOKEN_MESH,
    kMeshNormals = TOKEN_MESH_NORMALS,
    kWhite = TOKEN_SPACE,
    kWord = TOKEN_WORD,
};

inline void textSkipPast(CharStream& s, char c) {
    ::textSkipPast(s.stream(), c);
}
inline int textNextToken(CharStream& s) {
    return ::textNextToken(s.stream());
}
inline void textSkipBlock(CharStream& s) {
    ::textSkipBlock(s.stream());
}
inline double textParseNumber(const char* text) {
    return ::textParseNumber(text ? text : "");
}

}  // namespace tokens
}  // namespace dova::blend
