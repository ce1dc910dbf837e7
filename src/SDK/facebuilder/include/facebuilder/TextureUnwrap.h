// From a fitted head to its texture: project the head into the photo, draw
// the photo into the head's own texture layout, then fill in from the generic
// texture (shifted to the photo's skin tone) where the blend mask says so.
#pragma once

#include <cstdint>
#include <vector>

namespace facebuilder {

class FaceModel;
class FittingCamera;

// The two 40 x 40 skin patches (rows and columns of an 800 x 800 buffer).
inline constexpr int kPatchTop = 425, kPatchSide = 40;
inline constexpr int kPatchLeft1 = 312, kPatchLeft2 = 424;

// Working-mesh vertices through the current matrices into photo coordinates,
// stored as the working mesh's texture coordinates (u = x / W, v = 1 - y / H).
void ProjectVertices(FaceModel& face, const FittingCamera& camera);
// A 2D texture of 800 x 800 RGB bytes (first row is t = 0), level 0 only,
// sampled linearly; a side is rounded to a power of two as GLU's builder does.
unsigned UploadPhotoTexture(const uint8_t* rgb, int width, int height);
// Draws the photo into the head's layout on the current 800 x 800 context.
void RenderPhotoToTexture(const FaceModel& face, unsigned photoTexture);
// Per-channel integer offsets: mean of the render's patches minus the texture's.
void SkinToneOffsets(const uint8_t* textureRgb, const uint8_t* renderRgba, int offsets[3]);
// Mask-weighted blend of the render (weight m / 255) and the offset texture,
// into the render's RGB bytes, then copied into the texture. 800 x 800 pixels.
void BlendIntoTexture(uint8_t* textureRgb, uint8_t* renderRgba, const uint8_t* maskRgb);

}  // namespace facebuilder
