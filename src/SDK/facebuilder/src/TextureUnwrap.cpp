/*
 * Moves the colours of a photo into a head's own texture layout. ProjectVertices() uses the GL
 * matrices in force to find where the working mesh falls in the photo and stores that as texture
 * coordinates; UploadPhotoTexture() makes the photo a GL texture; RenderPhotoToTexture() then
 * draws the base mesh flat at its texture places, sampling the photo at the stored coordinates.
 * BlendIntoTexture() mixes rendered pixels with the existing texture under a mask, after
 * SkinToneOffsets() has measured how far the two differ in tone. The first three need a current GL
 * context, and the projection must precede the render.
 */
#include "facebuilder/TextureUnwrap.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "facebuilder/FaceModel.h"
#include "facebuilder/FittingCamera.h"

namespace facebuilder {

void ProjectVertices(FaceModel& face, const FittingCamera& camera) {
    GLdouble model[16], proj[16];
    GLint view[4];
    // The result depends on whatever view is loaded now, so the caller must set the matrices and
    // viewport of the fitted camera before this call.
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    TriangleMesh& mesh = face.workMesh;
    for (const MeshFace& f : mesh.faces)
        for (int k = 0; k < 3; ++k) {
            const int t = f.t[k];
            // A corner without a texture coordinate has no slot to receive its photo position.
            if (t < 0 || size_t(t) >= mesh.texcoords.size()) continue;
            const MeshVertex& v = mesh.vertices[f.v[k]];
            GLdouble wx = 0, wy = 0, wz = 0;
            gluProject(v.x, v.y, v.z, model, proj, view, &wx, &wy, &wz);
            const Vec2 film = camera.WindowToFilm(float(wx), float(wy));
            // Scaled to 0..1 with y turned over: in an image 400 high, film y 100 becomes 1 - 0.25
            // = 0.75. Corners that share a texture index share this slot, and the last one written
            // stays.
            mesh.texcoords[t] = Vec2(film.x / camera.imageWidth, 1.0f - film.y / camera.imageHeight);
        }
}

namespace {

// The power of two GLU's mipmap builder rounds a side to (800 -> 1024, 640 -> 512).
int nearestPowerOfTwo(int value) {
    // Halving strips low bits until the top one or two remain. 800 ends at 3 after eight steps,
    // giving 256 * 4 = 1024; 640 passes 5 and 2 to end at 1 after nine, giving 512. The value must
    // be positive, because 0 would never reach 1 or 3 and the loop would not end.
    int p = 1;
    for (unsigned v = unsigned(value);; v >>= 1, p *= 2) {
        if (v == 1) return p;
        if (v == 3) return p * 4;
    }
}

// Box-filter resampling of packed RGB rows, the same arithmetic (float, in this
// order, truncated) as GLU's own scaling of level 0 when it rounds a texture to
// powers of two, so the texture holds the very same bytes.
void scaleRgb(const uint8_t* in, int widthIn, int heightIn, uint8_t* out, int widthOut, int heightOut) {
    constexpr int C = 3;
    const int rowBytes = widthIn * C;
    // Input pixels per output pixel, split into whole and fractional parts so that box edges can
    // be tracked as a pixel index plus a fraction.
    const float convY = float(heightIn) / heightOut, convX = float(widthIn) / widthOut;
    const int convYInt = int(std::floor(convY)), convXInt = int(std::floor(convX));
    const float convYFrac = convY - convYInt, convXFrac = convX - convXInt;
    const float area = convX * convY;
    const auto add = [](float* t, const uint8_t* p, float weight) {
        for (int k = 0; k < C; ++k) t[k] += p[k] * weight;
    };
    // Each output row covers the input from lowY + lowYFrac to highY + highYFrac, and the next row
    // starts where this one ends. At 800 -> 1024 the step is 0.78125: the first box is 0 to
    // 0.78125, the second 0.78125 to 1.5625.
    int lowY = 0, highY = convYInt;
    float lowYFrac = 0, highYFrac = convYFrac;
    for (int i = 0; i < heightOut; ++i) {
        // The sums may bring the lower edge to heightIn, one past the last row, so the row index
        // is held at the last one.
        if (highY >= heightIn) highY = heightIn - 1;
        int lowX = 0, highX = convXInt;
        float lowXFrac = 0, highXFrac = convXFrac;
        for (int j = 0; j < widthOut; ++j) {
            float t[C] = {0, 0, 0};
            const uint8_t* const first = in + lowX * C + size_t(lowY) * rowBytes;
            // The box touches several rows and columns. Its top row, bottom row and two side
            // columns are weighted by the part covered; the corners belong to the rows, so the
            // side loop starts at lowY + 1 and ends before highY.
            if (highY > lowY && highX > lowX) {
                float yw = 1 - lowYFrac;
                const uint8_t* p = first;
                add(t, p, yw * (1 - lowXFrac));
                const uint8_t* left = p;
                for (int l = lowX + 1; l < highX; ++l) add(t, p += C, yw);
                const uint8_t* right = p += C;
                add(t, p, yw * highXFrac);
                yw = highYFrac;
                p = in + lowX * C + size_t(highY) * rowBytes;
                add(t, p, yw * (1 - lowXFrac));
                for (int l = lowX + 1; l < highX; ++l) add(t, p += C, yw);
                add(t, p += C, yw * highXFrac);
                for (int m = lowY + 1; m < highY; ++m) {
                    left += rowBytes;
                    right += rowBytes;
                    for (int k = 0; k < C; ++k) t[k] += left[k] * (1 - lowXFrac) + right[k] * highXFrac;
                }
            } else if (highY > lowY) {
                // A single column: the covered width is the same for the whole height of the box.
                const float xw = highXFrac - lowXFrac;
                const uint8_t* p = first;
                add(t, p, (1 - lowYFrac) * xw);
                for (int m = lowY + 1; m < highY; ++m) add(t, p += rowBytes, xw);
                add(t, p += rowBytes, xw * highYFrac);
            } else if (highX > lowX) {
                const float yw = highYFrac - lowYFrac;
                const uint8_t* p = first;
                add(t, p, (1 - lowXFrac) * yw);
                for (int l = lowX + 1; l < highX; ++l) add(t, p += C, yw);
                add(t, p += C, yw * highXFrac);
            } else {
                // The box lies inside one input pixel, as happens when enlarging.
                add(t, first, (highYFrac - lowYFrac) * (highXFrac - lowXFrac));
            }
            const uint8_t* row = first + C + rowBytes;  // whole pixels inside the box
            for (int m = lowY + 1; m < highY; ++m, row += rowBytes) {
                const uint8_t* p = row;
                for (int l = lowX + 1; l < highX; ++l, p += C) add(t, p, 1.0f);
            }
            uint8_t* o = out + (size_t(i) * widthOut + j) * C;
            // The weights add up to the box area, so this is the mean colour. The cast truncates;
            // rounding would change the bytes.
            for (int k = 0; k < C; ++k) o[k] = static_cast<uint8_t>(t[k] / area);
            lowX = highX;
            lowXFrac = highXFrac;
            highX += convXInt;
            highXFrac += convXFrac;
            // Carries a full pixel from the fraction into the index. A fraction of exactly 1 is
            // kept, meaning the whole of the current pixel.
            if (highXFrac > 1) {
                highXFrac -= 1.0f;
                ++highX;
            }
        }
        lowY = highY;
        lowYFrac = highYFrac;
        highY += convYInt;
        highYFrac += convYFrac;
        if (highYFrac > 1) {
            highYFrac -= 1.0f;
            ++highY;
        }
    }
}

}  // namespace

unsigned UploadPhotoTexture(const uint8_t* rgb, int width, int height) {
    GLuint name = 0;
    // The caller owns the returned name, and the texture is still bound on return.
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows are not padded
    // Minified with GL_LINEAR, the photo is only ever sampled from level 0:
    // building the mipmaps cost a third of a face build for nothing. Level 0
    // keeps the power-of-two size and bytes the mipmap builder gave it.
    const int w = width > 0 ? nearestPowerOfTwo(width) : 0, h = height > 0 ? nearestPowerOfTwo(height) : 0;
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    // A zero side must go this way too, since nearestPowerOfTwo() was not run for it.
    if (w == 0 || h == 0 || w > maxSide || h > maxSide || (w * 2 == width && h * 2 == height)) {
        // Sizes the builder shrinks its own way; the photo never has them.
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    } else if (w == width && h == height) {
        glTexImage2D(GL_TEXTURE_2D, 0, 3, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    } else {
        const std::unique_ptr<uint8_t[]> scaled(new uint8_t[size_t(w) * h * 3]);  // every byte written
        scaleRgb(rgb, width, height, scaled.get(), w, h);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, scaled.get());
    }
    // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return name;
}

void RenderPhotoToTexture(const FaceModel& face, unsigned photoTexture) {
    glViewport(0, 0, kTextureSide, kTextureSide);
    // All triangles lie at z = 0, so drawing order alone decides: where two overlap in the
    // texture, the later one stays. This state is not restored at the end; only the two matrices
    // are.
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Texture coordinates 0..1 span the whole viewport, so a base coordinate lands on its own
    // texel of the kTextureSide square.
    glOrtho(0, 1, 0, 1, -1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    // The photo's colour is taken unchanged, without the current colour or lighting mixed in.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The photo position (working mesh) as texture coordinate, the place in the
    // head's texture (base mesh) as vertex.
    glBindTexture(GL_TEXTURE_2D, photoTexture);
    const TriangleMesh& base = face.baseMesh;
    const TriangleMesh& work = face.workMesh;
    glBegin(GL_TRIANGLES);
    for (const MeshFace& f : base.faces) {
        const Vec2* src[3];
        const Vec2* dst[3];
        bool ok = true;
        // Both lookups use the base face, so the two meshes must number their texture coordinates
        // alike. All six are gathered before any is sent, because a triangle given only some of
        // its corners would upset the grouping of those after it.
        for (int k = 0; k < 3; ++k) {
            src[k] = work.TexcoordOf(f, k);
            dst[k] = base.TexcoordOf(f, k);
            ok = ok && src[k] && dst[k];
        }
        if (!ok) continue;
        for (int k = 0; k < 3; ++k) {
            glTexCoord2f(src[k]->x, src[k]->y);
            glVertex2f(dst[k]->x, dst[k]->y);
        }
    }
    glEnd();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // Drawing must be complete before the caller reads the pixels.
    glFinish();
}

void SkinToneOffsets(const uint8_t* textureRgb, const uint8_t* renderRgba, int offsets[3]) {
    long long s[3] = {0, 0, 0}, p[3] = {0, 0, 0};
    for (int left : {kPatchLeft1, kPatchLeft2})
        for (int row = kPatchTop; row < kPatchTop + kPatchSide; ++row)
            for (int col = left; col < left + kPatchSide; ++col) {
                const size_t i = size_t(row) * kTextureSide + col;
                for (int c = 0; c < 3; ++c) {
                    s[c] += textureRgb[i * 3 + c];
                    p[c] += renderRgba[i * 4 + c];
                }
            }
    // Two square patches were summed, hence the factor 2.
    constexpr float kPixels = 2.0f * kPatchSide * kPatchSide;
    for (int c = 0; c < 3; ++c) {
        const float meanP = float(p[c]) / kPixels, meanS = float(s[c]) / kPixels;
        // The offset is what must be added to the texture to reach the render's tone, cut toward
        // zero: means of 131.2 and 120.7 give 10, and the reverse gives -10.
        offsets[c] = static_cast<int>(std::trunc(meanP - meanS));
    }
}

void BlendIntoTexture(uint8_t* textureRgb, uint8_t* renderRgba, const uint8_t* maskRgb) {
    int o[3];
    // Measured before the loop below overwrites the render with the blend.
    SkinToneOffsets(textureRgb, renderRgba, o);
    const size_t n = size_t(kTextureSide) * kTextureSide;
    for (size_t i = 0; i < n; ++i) {
        // Only the mask's first channel counts: 255 keeps the rendered photo, 0 keeps the
        // tone-shifted texture. With mask 51 (a = 0.2), render 201, texture 100 and offset 10, the
        // result is 40.2 + 88 = 128.2, stored as 128.
        const float a = maskRgb[i * 3] / 255.0f;
        for (int c = 0; c < 3; ++c) {
            // The shift can leave the byte range, so 250 + 10 is held at 255 instead of wrapping.
            const int g = std::clamp(int(textureRgb[i * 3 + c]) + o[c], 0, 255);
            renderRgba[i * 4 + c] =
                static_cast<uint8_t>(float(renderRgba[i * 4 + c]) * a + float(g) * (1.0f - a));
        }
    }
    // Both buffers end with the same colours; the render's alpha is left alone.
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) textureRgb[i * 3 + c] = renderRgba[i * 4 + c];
}

}  // namespace facebuilder
