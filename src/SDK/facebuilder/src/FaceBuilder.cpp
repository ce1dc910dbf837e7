// The face-build pipeline: fit the generic head to the photo's feature points
// through the fitting camera and a radial-basis warp, unwrap the photo into the
// head's texture, align the head to the generic frame and write the outputs.
#include "facebuilder/FaceBuilder.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/Path.h"
#include "facebuilder/FaceModel.h"
#include "facebuilder/FittingCamera.h"
#include "facebuilder/OffscreenContext.h"
#include "facebuilder/TextureUnwrap.h"
#include "kvaimage/KvaImage.h"

namespace facebuilder {

namespace {

struct ImageDeleter {
    void operator()(KVA_Image* p) const { DeleteKVAImage(p); }
};
using ImagePtr = std::unique_ptr<KVA_Image, ImageDeleter>;

// Frees a GL texture name while its context is current.
struct TextureName {
    unsigned name = 0;
    ~TextureName() {
        if (name) glDeleteTextures(1, &name);
    }
};

Point3 P(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// Rounding can push the dot product of two unit vectors just past 1, say to 1.0000001, where acos
// gives NaN. The clamp turns that into an angle of 0.
float clampedAcos(float c) {
    return float(std::acos(std::clamp(double(c), -1.0, 1.0)));
}

bool fail(const char* what, const char* detail = "") {
    std::printf("build_ZamoFace: %s%s\n", what, detail);
    return false;
}

// Unprojects each feature point and takes the point of its view ray nearest
// to the x-parallel line through its head vertex.
void FitPoints(const TriangleMesh& mesh, const float* pts, const GLdouble* model, const GLdouble* proj,
               const GLint* view, const Point3& eye, Point3 out[kFeaturePointCount]) {
    for (int j = 0; j < kFeaturePointCount; ++j) {
        GLdouble nx = 0, ny = 0, nz = 0;
        // Window depth 0 is the near plane. GL counts window y from the bottom, so pts must
        // already be flipped when it gets here.
        gluUnProject(pts[2 * j], pts[2 * j + 1], 0.0, model, proj, view, &nx, &ny, &nz);
        const Vector3 d = Point3(float(nx), float(ny), float(nz)) - eye;
        const MeshVertex& v = mesh.vertices[FeatureVertexIndices[j]];
        const Point3 far = eye + d * 100.0f;
        out[j] = Point3();
        // A head vertex at (2, 5, 3) gives the line from (-500, 5, 3) to (500, 5, 3). The photo
        // thus decides the sideways position, while the depth stays close to the head's own.
        ClosestPointsOfLines(eye, far, Point3(-500, v.y, v.z), Point3(500, v.y, v.z), out[j], 0);
    }
}

// Scales the head, turns the direction from vertex 1047 to vertex 275 onto the one from R2 to R1,
// then turns about that axis to bring vertex 416 towards R3. Each parameter is kept in face,
// because DeformAccessory repeats the same steps on an accessory.
void AlignHeadToGeneric(FaceModel& face) {
    const Point3 R1 = P(kR1), R2 = P(kR2), R3 = P(kR3);
    const auto V = [&](int i) { return face.baseMesh.vertices[i].Position(); };
    face.axis2 = R1 - R2;
    // If R1 and R2 are 3 apart and the two vertices 2 apart, the scale is 1.5. It is applied
    // first, as the shift and pivots below are measured on the scaled head.
    face.scaleAlign = (R1 - R2).Length() / (V(275) - V(1047)).Length();
    face.Scale(face.scaleAlign);
    face.alignShift = V(275).Sub(R1);
    face.pivot1 = V(275).Sub(face.alignShift);
    Vector3 B = face.pivot1 - V(1047).Sub(face.alignShift);
    B.Normalise();
    face.axis2.Normalise();
    // Perpendicular to both directions, so a turn by angle1 takes B onto axis2. For parallel
    // directions the cross product is zero, which is why DeformAccessory tests the axis length.
    face.axis1 = B.Cross(face.axis2);
    face.axis1.Normalise();
    face.angle1 = clampedAcos(B.Dot(face.axis2));
    // Puts vertex 275 at the origin for the rotation. With the vertex at (5, 1, 0) and R1 at (3,
    // 1, 0), the shift is (2, 0, 0) and pivot1 (3, 1, 0); the move is (-5, -1, 0), and adding
    // pivot1 afterwards leaves the vertex on R1.
    face.Translate(-face.alignShift.AsVector() - face.pivot1.AsVector());
    face.Rotate(face.axis1.x, face.axis1.y, face.axis1.z, face.angle1);
    face.Translate(face.pivot1.AsVector());
    face.pivot2 = R1.Add(R2) / 2.0f;
    Vector3 G = V(416) - face.pivot2, J = R3 - face.pivot2;
    G.Normalise();
    J.Normalise();
    face.angle2 = clampedAcos(G.Dot(J));
    G.Rotate(face.axis2, face.angle2);
    // The arc cosine gives the size of the angle but not its direction, so G is turned one way as
    // a trial. Two unit vectors that agree add up to length 2; a 30 degree turn the wrong way
    // leaves them 60 degrees apart with a sum of 1.73, and the sign is changed.
    if ((G + J).Length() < 1.95f) face.angle2 = -face.angle2;
    face.Translate(-face.pivot2.AsVector());
    face.Rotate(face.axis2.x, face.axis2.y, face.axis2.z, face.angle2);
    face.Translate(face.pivot2.AsVector());
}

// Whether two paths name one file (the same text, or one file reached two ways).
bool sameFile(const char* a, const char* b) {
    // Equal text is answered without touching the disk. With the error code passed in, a missing
    // file gives false instead of an exception, and the later Load reports it.
    if (std::strcmp(a, b) == 0) return true;
    std::error_code ec;
    return std::filesystem::equivalent(dova::resolvePath(a), dova::resolvePath(b), ec);
}

// Takes the highest feature index plus one as the least vertex count, which is what lets FitPoints
// index the mesh without checks.
bool hasFeatureVertices(const FaceModel& face) {
    size_t need = 0;
    for (int i : FeatureVertexIndices) need = std::max(need, size_t(i) + 1);
    return face.baseMesh.vertices.size() >= need && face.muscles && face.muscles->IsBuilt();
}

}  // namespace

bool BuildFace(const char* faceModelPath, float* featurePoints, const char* photoPath, const char* outputBase,
               BuildTrace* trace) {
    if (!faceModelPath || !featurePoints || !photoPath || !outputBase) return fail("missing argument");
    const std::string base = outputBase;
    const std::string objName = base + ".obj", fceName = base + ".fce", jpgName = base + ".jpg";

    ImagePtr photo(CreateKVAImage(photoPath));
    if (!photo->IsValid()) return fail("the photo does not open: ", photo->LastError());
    photo->ConvertTo24();
    const int W = static_cast<int>(photo->Width()), H = static_cast<int>(photo->Height());
    if (W > OffscreenContext::kMaxSide || H > OffscreenContext::kMaxSide)
        return fail("the photo is larger than 16384 pixels on a side");

    // One context and one buffer for the whole build: the fitting only sets and
    // reads matrices and the viewport (W x H, whatever the buffer's size), the
    // texture is drawn on the 800 x 800 buffer. The context is the process's,
    // kept from build to build; each build starts from its first state.
    std::unique_lock<std::mutex> contextLock;
    OffscreenContext& context = OffscreenContext::Shared(contextLock);
    if ((!context.Valid() && !context.Create(0)) || !context.MakeCurrent(kTextureSide, kTextureSide))
        return fail("no drawing context");
    // Declared after contextLock, so on an early return its destructor runs first: the attributes
    // are popped and the context released while the lock is still held.
    struct Restore {
        OffscreenContext* context;
        void end() {
            if (!context) return;
            glPopAttrib();
            context->Release();
            // Marks the work as done, so the destructor does nothing after the explicit call
            // further down.
            context = nullptr;
        }
        ~Restore() { end(); }
    } restore{&context};
    glPushAttrib(GL_ALL_ATTRIB_BITS);

    FittingCamera camera;
    camera.imageWidth = float(W);
    camera.imageHeight = float(H);
    camera.viewportWidth = W;
    camera.viewportHeight = H;
    camera.ComputeProjection();
    camera.Apply();

    FaceModel face;
    if (!face.Load(kGenericFacePath)) return fail("the generic face does not load: ", kGenericFacePath);
    // The face wizard builds on the generic face itself: a second read would give the same face.
    if (!sameFile(faceModelPath, kGenericFacePath) && !face.Load(faceModelPath))
        return fail("the face does not load: ", faceModelPath);
    if (!hasFeatureVertices(face)) return fail("the face lacks the generic head's vertices: ", faceModelPath);
    if (face.texture.size() != kTextureBytes) return fail("the face has no 800 x 800 texture");

    for (int i = 0; i < 2 * kFeaturePointCount; ++i)
        if (!std::isfinite(featurePoints[i])) return fail("a feature point is not a finite number");

    Point3 fitted[kFeaturePointCount];
    // The view rays start here, so it must be the viewpoint that the camera's matrices describe.
    const Point3 eye(0, 0, 100);
    GLdouble model[16], proj[16];
    GLint view[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetIntegerv(GL_VIEWPORT, view);
    // The points come with y counted downwards and GL counts it upwards: in a photo 600 high, 150
    // becomes 450. The change is made in the caller's array, so another build needs the original
    // values again.
    for (int j = 0; j < kFeaturePointCount; ++j)
        featurePoints[2 * j + 1] = float(H) - featurePoints[2 * j + 1];

    // This first fit serves only to measure the width for scaleFit. Scaling moves the head
    // vertices and with them the lines FitPoints uses, so the points are fitted again afterwards.
    FitPoints(face.baseMesh, featurePoints, model, proj, view, eye, fitted);
    face.fitWarp = RbfWarp();
    face.fitWarp.Resize(kFeaturePointCount - 2);
    const auto V = [&](int i) { return face.baseMesh.vertices[i].Position(); };
    face.scaleFit = (fitted[8] - fitted[2]).Length() / (V(823) - V(42)).Length();
    // Coinciding points or vertices give a scale of zero, infinity or NaN, which must be stopped
    // before it reaches the mesh.
    if (!std::isfinite(face.scaleFit) || face.scaleFit <= 0)
        return fail("the feature points give no face width");
    face.Scale(face.scaleFit);
    FitPoints(face.baseMesh, featurePoints, model, proj, view, eye, fitted);
    // Counts controls separately from feature points so that the warp's slots have no gaps: point
    // 28 goes to slot 27 and point 30 to slot 28, matching the size of kFeaturePointCount - 2.
    unsigned k = 0;
    for (int j = 0; j < kFeaturePointCount; ++j) {
        if (j == 27 || j == 29) continue;  // they place nothing: the lip centres follow the corners
        // The controls are vertices of the head after scaling, so whatever goes through this warp
        // later must first be scaled by scaleFit.
        face.fitWarp.SetControl(k, V(FeatureVertexIndices[j]));
        face.fitWarp.SetTarget(k, fitted[j]);
        ++k;
    }
    if (!face.ApplyFitWarp(face.fitWarp)) return fail("the feature points give a singular warp");
    // Has to follow the warp and come before the alignment: only in this pose, with the camera's
    // matrices still current, does the head lie over the photo.
    ProjectVertices(face, camera);
    if (trace) {
        trace->photoWidth = W;
        trace->photoHeight = H;
        trace->fittedFeatureVertices.clear();
        for (int i : FeatureVertexIndices) trace->fittedFeatureVertices.push_back(V(i));
        std::copy(model, model + 16, trace->modelview);
        std::copy(proj, proj + 16, trace->projection);
        std::copy(view, view + 4, trace->viewport);
    }

    {
        TextureName photoTexture;
        // Ignoring the photo's proportions is harmless because the texture coordinates are
        // fractions of W and H: x = 300 in a photo 1200 wide is u = 0.25, which is column 200
        // here.
        if (!photo->Resize(kTextureSide, kTextureSide)) return fail("the photo does not resize");
        std::vector<uint8_t> photoPixels(photo->PixelDataSize());
        photo->CopyRgb(photoPixels.data());
        photoTexture.name = UploadPhotoTexture(photoPixels.data(), kTextureSide, kTextureSide);
        photo.reset();
        RenderPhotoToTexture(face, photoTexture.name);
        // Waits for the drawing to finish, because BlendIntoTexture reads the context's buffer
        // directly from memory.
        glFinish();
    }
    ImagePtr mask(CreateKVAImage(kMaskPath));
    if (!mask->IsValid()) return fail("the blend mask does not open: ", mask->LastError());
    mask->ConvertTo24();
    // BlendIntoTexture is given no sizes and walks over 800 x 800 pixels, so a smaller mask would
    // be read past its end.
    if (mask->Width() != kTextureSide || mask->Height() != kTextureSide)
        return fail("the blend mask is not 800 x 800");
    std::vector<uint8_t> maskPixels(mask->PixelDataSize());
    mask->CopyRgb(maskPixels.data());
    BlendIntoTexture(face.texture.data(), context.Buffer(), maskPixels.data());
    // The render buffer belongs to the shared context, so this comes after the blend. The context
    // is released before the unlock, since another build may take it at once.
    restore.end();
    contextLock.unlock();

    AlignHeadToGeneric(face);
    // Must be set before WriteFce, as DeformAccessory turns away a face file without it.
    face.hasFitting = true;

    // All three outputs are made in memory and written beside their targets
    // first, so a failure leaves no partial set.
    // The texture file holds the very bytes the face file embeds: encoded once.
    const std::vector<unsigned char> jpeg = face.TextureJpeg();
    if (jpeg.empty()) return fail("the texture does not encode");
    ByteWriter fce;
    face.WriteFce(fce, jpeg);
    // Flips v for the OBJ text alone, 0.25 becoming 0.75. The face file was written just above
    // with the unflipped values, so the order of these steps matters.
    for (Vec2& t : face.baseMesh.texcoords) t.y = 1.0f - t.y;
    const std::string obj = face.baseMesh.ObjText();

    const std::string outputs[3][2] = {
        {fceName, fce.Data()},
        {jpgName, std::string(reinterpret_cast<const char*>(jpeg.data()), jpeg.size())},
        {objName, obj}};
    std::string temps[3];
    for (int i = 0; i < 3; ++i) {
        temps[i] = outputs[i][0] + ".part";
        std::FILE* f = dova::openFile(temps[i], "wb");
        const bool ok =
            f && std::fwrite(outputs[i][1].data(), 1, outputs[i][1].size(), f) == outputs[i][1].size();
        // Buffered bytes may reach the disk only at closing, so a failed fclose counts as a failed
        // write; the null pointer carries that to the test below.
        if (f && std::fclose(f) != 0) f = nullptr;
        if (!ok || !f) {
            for (int j = 0; j <= i; ++j) dova::deleteFile(temps[j]);
            return fail("cannot write ", outputs[i][0].c_str());
        }
    }
    // Starts only once the three temporary files are complete. If a move fails, those before i are
    // already in place, so only the rest are left to delete.
    for (int i = 0; i < 3; ++i)
        if (!dova::moveFile(temps[i], outputs[i][0], true)) {
            for (int j = i; j < 3; ++j) dova::deleteFile(temps[j]);
            return fail("cannot replace ", outputs[i][0].c_str());
        }
    return true;
}

// Puts an accessory modelled on the generic head through the steps BuildFace stored in the face:
// fit scale, warp, alignment scale and two rotations about their pivots. The order must stay the
// same as there, or the accessory no longer sits on the head.
bool DeformAccessory(const char* facePath, const char* accessoryPath, const char* outputPath) {
    if (!facePath || !accessoryPath || !outputPath) return false;
    FaceModel face;
    if (!face.Load(facePath) || !face.hasFitting) {
        std::printf("deformAcc: %s holds no fitted face\n", facePath);
        return false;
    }
    TriangleMesh mesh;
    if (mesh.ReadObj(accessoryPath) != TriangleMesh::kReadOk) {
        std::printf("deformAcc: %s does not read\n", accessoryPath);
        return false;
    }
    mesh.Scale(face.scaleFit);
    if (!face.fitWarp.WarpMesh(mesh, mesh)) {
        std::printf("deformAcc: the face's warp is singular\n");
        return false;
    }
    mesh.Scale(face.scaleAlign);
    mesh.Translate(-face.alignShift.AsVector() - face.pivot1.AsVector());
    // A zero axis means the directions already agreed, and there is nothing to turn about.
    if (face.axis1.Length() != 0) mesh.Rotate(face.axis1, face.angle1);
    // Joins two moves of AlignHeadToGeneric in one: back by pivot1 after the first rotation, and
    // pivot2 to the origin for the second.
    mesh.Translate(face.pivot1 - face.pivot2);
    if (face.axis2.Length() != 0) mesh.Rotate(face.axis2, face.angle2);
    mesh.Translate(face.pivot2.AsVector());
    if (mesh.WriteObj(outputPath) != 0) {
        std::printf("deformAcc: cannot write %s\n", outputPath);
        return false;
    }
    return true;
}

}  // namespace facebuilder
