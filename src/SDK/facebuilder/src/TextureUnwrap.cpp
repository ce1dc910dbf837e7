#include "facebuilder/TextureUnwrap.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

#include "facebuilder/FaceModel.h"
#include "facebuilder/FittingCamera.h"

namespace facebuilder {

void ProjectVertices(FaceModel& face, const FittingCamera& camera) {
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    TriangleMesh& mesh = face.workMesh;
    for (const MeshFace& f : mesh.faces)
        for (int k = 0; k < 3; ++k) {
            const int t = f.t[k];
            if (t < 0 || size_t(t) >= mesh.texcoords.size()) continue;
            const MeshVertex& v = mesh.vertices[f.v[k]];
            GLdouble wx = 0, wy = 0, wz = 0;
            gluProject(v.x, v.y, v.z, model, proj, view, &wx, &wy, &wz);
            const Vec2 film = camera.WindowToFilm(float(wx), float(wy));
            mesh.texcoords[t] = Vec2(film.x / camera.imageWidth, 1.0f - film.y / camera.imageHeight);
        }
}

unsigned UploadPhotoTexture(const uint8_t* rgb, int width, int height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows are not padded
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    return name;
}

void RenderPhotoToTexture(const FaceModel& face, unsigned photoTexture) {
    glViewport(0, 0, kTextureSide, kTextureSide);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_COLOR_MATERIAL);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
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
    constexpr float kPixels = 2.0f * kPatchSide * kPatchSide;
    for (int c = 0; c < 3; ++c) {
        const float meanP = float(p[c]) / kPixels, meanS = float(s[c]) / kPixels;
        offsets[c] = static_cast<int>(std::trunc(meanP - meanS));
    }
}

void BlendIntoTexture(uint8_t* textureRgb, uint8_t* renderRgba, const uint8_t* maskRgb) {
    int o[3];
    SkinToneOffsets(textureRgb, renderRgba, o);
    const size_t n = size_t(kTextureSide) * kTextureSide;
    for (size_t i = 0; i < n; ++i) {
        const float a = maskRgb[i * 3] / 255.0f;
        for (int c = 0; c < 3; ++c) {
            const int g = std::clamp(int(textureRgb[i * 3 + c]) + o[c], 0, 255);
            renderRgba[i * 4 + c] =
                static_cast<uint8_t>(float(renderRgba[i * 4 + c]) * a + float(g) * (1.0f - a));
        }
    }
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) textureRgb[i * 3 + c] = renderRgba[i * 4 + c];
}

}  // namespace facebuilder
