// One whole engine frame at 640x480: a skinned, textured, lit head of 5,000 triangles, posed
// by a keyframe animation, seen through a camera and lit by a light, drawn by a render view
// into its window, on one thread and on all (the device's own thread count). Mesa's llvmpipe
// (OSMesa) draws the same head, skinned on the CPU the same way, with the same states, on one
// thread and (in a child process) on all the machine's threads. Rounds of the whole set
// alternate; the closing table gives the median rates, the ratios and the machine's load.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/LlvmpipeRatio.h"
#include "d3d9/D3D9Test.h"
#include "d3d9/d3dx9.h"
#include "engine/EngineManage.h"
#include "engine/SceneObjects.h"
#include "image/ImageIO.h"
#include "ui/WindowFrame.h"

#include <GL/osmesa.h>
#include <GL/gl.h>

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kSlices = 50, kStacks = 50;  // 2 x 50 x 50 = 5,000 triangles
constexpr int kTex = 256;
constexpr float kEyeZ = -3.2f;
constexpr float kFovDeg = 45.0f;
const D3DXVECTOR3 kRadii(0.75f, 1.0f, 0.85f);
// Heights in mesh space. The head's frame is a child of the neck's, so its local offset is the
// difference, 0.10 - (-0.35) = 0.45.
const float kNeckY = -0.35f, kHeadY = 0.10f;  // the bones' bind positions (combined)

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
    float headWeight;  // the rest goes to the neck
};

struct Head {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

// Built on the first call and shared by the .X writer and the OSMesa benchmark, so both draw the
// same mesh. It has 51 x 51 = 2,601 vertices, which fits 16-bit indices. The last column repeats
// the positions of the first with u = 4 instead of 0, so the texture does not run backwards across
// the seam.
const Head& head() {
    static Head h = [] {
        Head r;
        for (int i = 0; i <= kStacks; ++i) {
            const float phi = D3DX_PI * float(i) / float(kStacks);
            for (int j = 0; j <= kSlices; ++j) {
                const float th = 2 * D3DX_PI * float(j) / float(kSlices);
                const float sx = std::sin(phi) * std::cos(th), sy = std::cos(phi),
                            sz = std::sin(phi) * std::sin(th);
                // The normal of an ellipsoid is the unit sphere point divided by the radii, not
                // multiplied by them, and needs scaling back to length 1.
                D3DXVECTOR3 n(sx / kRadii.x, sy / kRadii.y, sz / kRadii.z);
                D3DXVec3Normalize(&n, &n);
                const float y = sy * kRadii.y;
                // The weight ramps over the middle of the head: y = -0.3 gives 0, y = 0 gives 0.5,
                // and from y = 0.3 up it is 1.
                const float w = std::min(1.0f, std::max(0.0f, (y + 0.3f) / 0.6f));
                r.vertices.push_back({sx * kRadii.x, y, sz * kRadii.z, n.x, n.y, n.z,
                                      4.0f * float(j) / float(kSlices), 2.0f * float(i) / float(kStacks), w});
            }
        }
        for (int i = 0; i < kStacks; ++i)
            for (int j = 0; j < kSlices; ++j) {
                // Corner b lies one ring below a. The first quad has a = 0 and b = 51, giving
                // triangles 0,1,51 and 1,52,51, both wound the same way. At the poles one triangle
                // of each quad collapses to practically no area, but still counts in the 5,000.
                const uint16_t a = uint16_t(i * (kSlices + 1) + j), b = uint16_t(a + kSlices + 1);
                r.indices.insert(r.indices.end(),
                                 {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
            }
        return r;
    }();
    return h;
}

// Fixed six decimals keep exponents out of the file, however small the value.
std::string f(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6f", v);
    return b;
}

// Row by row with the translation in the fourth row. The closing semicolons are part of the
// result, so callers add none.
std::string matrix(float tx, float ty, float tz) {
    return "1.000000,0.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,0.000000,1."
           "000000,"
           "0.000000," +
           f(tx) + "," + f(ty) + "," + f(tz) + ",1.000000;;";
}

// The head as a text .X file: Root > Bone_Neck > Bone_Head, and the skinned mesh in "face".
std::string headX() {
    const Head& h = head();
    const std::size_t nv = h.vertices.size(), nf = h.indices.size() / 3;
    std::ostringstream s;
    // The two skinning templates are declared in the file itself, ahead of the XSkinMeshHeader and
    // SkinWeights blocks that use them.
    s << "xof 0303txt 0032\n"
         "template XSkinMeshHeader {\n <3CF169CE-FF7C-44ab-93C0-F78F62D172E2>\n WORD "
         "nMaxSkinWeightsPerVertex;\n"
         " WORD nMaxSkinWeightsPerFace;\n WORD nBones;\n}\n"
         "template SkinWeights {\n <6F0D123B-BAD2-4167-A0D0-80224F25FABB>\n STRING transformNodeName;\n"
         " DWORD nWeights;\n array DWORD vertexIndices[nWeights];\n array FLOAT weights[nWeights];\n"
         " Matrix4x4 matrixOffset;\n}\n";
    s << "Frame Root {\n FrameTransformMatrix {\n  " << matrix(0, 0, 0) << "\n }\n";
    s << " Frame Bone_Neck {\n  FrameTransformMatrix {\n   " << matrix(0, kNeckY, 0) << "\n  }\n";
    s << "  Frame Bone_Head {\n   FrameTransformMatrix {\n    " << matrix(0, kHeadY - kNeckY, 0)
      << "\n   }\n  }\n }\n";
    s << " Frame face {\n  FrameTransformMatrix {\n   " << matrix(0, 0, 0) << "\n  }\n  Mesh faceShape {\n   "
      << nv << ";\n";
    // Each vertex closes with its own semicolon, then a comma follows, or a second semicolon after
    // the last one. The other lists here use the same last-element test.
    for (std::size_t i = 0; i < nv; ++i)
        s << "   " << f(h.vertices[i].x) << ";" << f(h.vertices[i].y) << ";" << f(h.vertices[i].z) << ";"
          << (i + 1 < nv ? "," : ";") << "\n";
    // Kept as a string of its own because MeshNormals needs the same list again: there is one
    // normal per vertex, in the same order, so the indices are identical.
    std::ostringstream faces;
    faces << "   " << nf << ";\n";
    for (std::size_t i = 0; i < nf; ++i)
        faces << "   3;" << h.indices[3 * i] << "," << h.indices[3 * i + 1] << "," << h.indices[3 * i + 2]
              << ";" << (i + 1 < nf ? "," : ";") << "\n";
    s << faces.str();
    // One material, then one material index per face, all of them 0.
    s << "   MeshMaterialList {\n    1;\n    " << nf << ";\n";
    for (std::size_t i = 0; i < nf; ++i) s << "    0" << (i + 1 < nf ? "," : ";") << "\n";
    // The texture name has to match the file that makeFolder writes beside the model.
    s << "    Material {\n     1.000000;1.000000;1.000000;1.000000;;\n     20.000000;\n     "
         "0.000000;0.000000;0.000000;;\n"
         "     0.000000;0.000000;0.000000;;\n     TextureFilename {\n      \"skin.png\";\n     }\n    }\n   "
         "}\n";
    s << "   MeshNormals {\n    " << nv << ";\n";
    for (std::size_t i = 0; i < nv; ++i)
        s << "    " << f(h.vertices[i].nx) << ";" << f(h.vertices[i].ny) << ";" << f(h.vertices[i].nz) << ";"
          << (i + 1 < nv ? "," : ";") << "\n";
    s << faces.str() << "   }\n";
    s << "   MeshTextureCoords {\n    " << nv << ";\n";
    for (std::size_t i = 0; i < nv; ++i)
        s << "    " << f(h.vertices[i].u) << ";" << f(h.vertices[i].v) << ";" << (i + 1 < nv ? "," : ";")
          << "\n";
    // Two weights per vertex, six per face and two bones, in the order of the template's fields.
    // The bone count must agree with the number of SkinWeights blocks written below.
    s << "   }\n   XSkinMeshHeader {\n    2;\n    6;\n    2;\n   }\n";
    // Writes one bone's block. Both bones list every vertex, even at weight 0, and the two weights
    // of a vertex add up to 1: a head weight of 0.25 leaves 0.75 for the neck.
    auto weights = [&](const char* bone, bool isHead, float bindY) {
        s << "   SkinWeights {\n    \"" << bone << "\";\n    " << nv << ";\n";
        for (std::size_t i = 0; i < nv; ++i) s << "    " << i << ",\n";
        for (std::size_t i = 0; i < nv; ++i) {
            const float w = isHead ? h.vertices[i].headWeight : 1.0f - h.vertices[i].headWeight;
            s << "    " << f(w) << (i + 1 < nv ? "," : ";") << "\n";
        }
        // The offset matrix carries mesh space into the bone's space, so it is the inverse of the
        // bind position: +0.35 in y for the neck, -0.10 for the head. In the bind pose it cancels
        // the bone's combined matrix and the mesh keeps its shape.
        s << "    " << matrix(0, -bindY, 0) << "\n   }\n";
    };
    weights("Bone_Neck", false, kNeckY);
    weights("Bone_Head", true, kHeadY);
    s << "  }\n }\n}\n";
    return s.str();
}

// The neck nods 0.6 rad about y over 100 ticks and keeps its place.
const char kNod[] =
    "AnimationSet {\r\n { 100 }\r\n Animation {\r\n  { Bone_Neck }\r\n  AnimationKey {\r\n   0;\r\n   2;\r\n"
    "   0;4;1,0,0,0;;,\r\n   100;4;0.955336,0,0.295520,0;;;\r\n  }\r\n  AnimationKey {\r\n   2;\r\n   1;\r\n"
    "   0;3;0,-0.35,0;;;\r\n  }\r\n }\r\n}";

// The same motion as kNod, for the side that does not read the animation. Frame 50 gives 0.3 rad,
// frame 100 gives 0.6 and frame 101 starts again at 0. The second key's 0.955336 and 0.295520 are
// the cosine and sine of half of 0.6.
float nodAngle(int frame) {
    return 0.6f * float(frame % 101) / 100.0f;
}

// Squares of 16 texels as 0xAARRGGBB words: texel (0,0) takes the second colour, (16,0) the first.
std::vector<uint32_t> checker() {
    std::vector<uint32_t> t(kTex * kTex);
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x)
            t[y * kTex + x] = (((x / 16) + (y / 16)) & 1) ? 0xFFE0C080u : 0xFF3060A0u;
    return t;
}

// The process id in the name keeps benchmark processes that run side by side out of each other's
// files.
std::string makeFolder() {
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("dova_bench_scene_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the model is completely written
    // before anything loads it.
    std::ofstream(folder + "/Neutral.x", std::ios::binary) << headX();
    dova::image::Image img(kTex, kTex);
    const std::vector<uint32_t> t = checker();
    for (int y = 0; y < kTex; ++y)
        for (int x = 0; x < kTex; ++x) img.setArgb(x, y, t[y * kTex + x]);
    dova::image::savePng(img, folder + "/skin.png");
    return folder;
}

void BM_Engine_SceneFrame(benchmark::State& state) {
    const std::string folder = makeFolder();
    CDeviceManage::setDesktopClientSize(kW, kH);
    {
        // The engine lives in this inner scope so that it is gone before the folder with its files
        // is removed.
        CEngineManage engine;
        HWND wnd = dova::ui::createHeadlessWindow(kW, kH);
        void *view = nullptr, *model = nullptr, *inst = nullptr, *anim = nullptr, *cam = nullptr,
             *light = nullptr;
        // The checks run in order and stop at the first failure. For the view the call's result is
        // dropped and the pointer tested instead; the model must exist before an animation can be
        // loaded for it.
        if (engine.initialize() != S_OK || (engine.createView(wnd, &view), !view) ||
            !engine.load3DObject(const_cast<char*>(folder.c_str()), 0, 0, &model) ||
            !engine.load3DAnimation(model, const_cast<char*>(kNod), 1, 0, &anim)) {
            state.SkipWithError("engine set-up failed");
        } else {
            dova::d3d9test::setRenderThreads(engine.device(), int(state.range(0)));
            engine.create3DObjectInstance(model, &inst);
            engine.add3DObjectInstanceToView(view, inst, 0);
            engine.enable3DAnimation(anim, true);
            engine.createCamera(&cam);
            engine.setCameraPosition(cam, 0, 0, kEyeZ);
            engine.setCameraAngleOfView(cam, kFovDeg);
            engine.setCameraAspect(cam, float(kW) / float(kH));
            engine.setCameraToView(view, cam);
            engine.createLight(2, &light);
            engine.setLightDirection(light, 0.5f, -0.5f, 1);
            engine.setLightToView(view, light);
            engine.setViewBackgroundColor(view, 0xFF000000);
            int frame = 0;
            for (auto _ : state) {
                // The frame number wraps at 101 just as in nodAngle, so both sides pose the neck
                // alike on the same frame count.
                engine.set3DAnimationFrame(inst, anim, float(frame % 101), 1.0f);
                engine.set3DRotation(inst, 0, 0.01f * float(frame), 0);
                ++frame;
                engine.renderView(view);
            }
            // A rate divides by the measured time, which is wall time here because of UseRealTime.
            // The main thread's CPU time would miss what other draw threads do.
            state.counters["fps"] =
                benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
            state.counters["triangles"] = double(head().indices.size() / 3);
            std::vector<uint32_t> px;
            int w = 0, h = 0;
            // Read after the timed loop, so the copy costs no frame time. The covered pixels let
            // the two renderers' pictures be compared, and are left out if the window has another
            // size.
            if (dova::ui::readWindowPixels(wnd, px, w, h) && w == kW && h == kH)
                state.counters["covered"] = double(dova::test::coveredPixels(px.data(), kW, kH, w));
            // The instance and the animation both name the model when they are released, so the
            // model goes last.
            engine.destroyLight(light);
            engine.destroyCamera(cam);
            engine.destroy3DObjectInstance(model, inst);
            engine.unload3DAnimation(model, anim);
            engine.unload3DObject(model);
        }
        // Runs after a failed set-up too, where the view may be null. The view goes before the
        // window it draws into.
        if (view) engine.destroyView(view);
        dova::ui::destroyWindow(wnd);
    }
    // With an error code the removal reports failure without throwing.
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
// Argument: the device's draw threads (0: its default, all the machine's cores up to 8).
BENCHMARK(BM_Engine_SceneFrame)
    ->ArgNames({"threads"})
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LLVMpipe_SceneFrame(benchmark::State& state) {
    // Fetched before the loop, because a matrix named head hides the function inside it.
    const Head& h = head();
    // A 24-bit depth buffer with no stencil or accumulation planes. The buffer passed on below is
    // the colour target itself, so its pixels can be read directly afterwards.
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    std::vector<uint32_t> buffer(size_t(kW) * kH);
    if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    // The label shows which renderer really drew, as OSMesa may be built with another one.
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    const float fov = kFovDeg * 0.017453292f;
    const float fy = 1.0f / std::tan(fov / 2), aspect = float(kW) / float(kH);
    // Both planes follow from half the eye distance, 1.6: near is 1.6 / 64 = 0.025 and far is 1.6
    // * 200 = 320.
    const float zn = (kEyeZ < 0 ? -kEyeZ * 0.5f : 2 * kEyeZ) / 64.0f,
                zf = (kEyeZ < 0 ? -kEyeZ * 0.5f : 2 * kEyeZ) * 200;
    // Listed column by column as OpenGL expects. The -1 makes w the distance in front of a camera
    // looking down negative z.
    const float projm[16] = {
        fy / aspect, 0, 0, 0, 0, fy, 0, 0, 0, 0, (zf + zn) / (zn - zf), -1, 0, 0, 2 * zf * zn / (zn - zf), 0};
    glLoadMatrixf(projm);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // mirrored z flips the winding
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // Blending two turned normals gives a vector shorter than 1, so lighting needs them normalised
    // again.
    glEnable(GL_NORMALIZE);
    const float amb[4] = {0.2f, 0.2f, 0.2f, 1}, dif[4] = {1, 1, 1, 1}, mdif[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mdif);
    const std::vector<uint32_t> texels = checker();
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Only level 0 is uploaded. The default minifying filter wants mipmaps, and without them the
    // texture would be incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTex, kTex, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    // Texture coordinates are filled once, positions and normals anew each frame. The array
    // pointers set below refer straight to this storage, so the vectors must not be resized
    // afterwards.
    std::vector<float> pos(h.vertices.size() * 3), nrm(h.vertices.size() * 3), uv(h.vertices.size() * 2);
    for (std::size_t i = 0; i < h.vertices.size(); ++i)
        uv[2 * i] = h.vertices[i].u, uv[2 * i + 1] = h.vertices[i].v;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, pos.data());
    glNormalPointer(GL_FLOAT, 0, nrm.data());
    glTexCoordPointer(2, GL_FLOAT, 0, uv.data());
    glClearColor(0, 0, 0, 1);
    int frame = 0;
    for (auto _ : state) {
        // The same CPU work as the engine's: two bone matrices, then every vertex blended.
        D3DXMATRIX neckTurn, neck, head, neckOffset, headOffset, tmp, boneNeck, boneHead, headLocal;
        D3DXMatrixRotationY(&neckTurn, -nodAngle(frame));
        D3DXMatrixTranslation(&tmp, 0, kNeckY, 0);
        // Vectors are rows here, so the left matrix acts first: turn about the neck's own origin,
        // then lift to its height.
        D3DXMatrixMultiply(&neck, &neckTurn, &tmp);
        D3DXMatrixTranslation(&headLocal, 0, kHeadY - kNeckY, 0);
        // Local offset first, then the parent, so the head follows the neck's turn.
        D3DXMatrixMultiply(&head, &headLocal, &neck);
        D3DXMatrixTranslation(&neckOffset, 0, -kNeckY, 0);
        D3DXMatrixTranslation(&headOffset, 0, -kHeadY, 0);
        // Mesh space to bone space, then out to the posed position. At frame 0 the angle is 0 and
        // both products come to the identity, up to rounding.
        D3DXMatrixMultiply(&boneNeck, &neckOffset, &neck);
        D3DXMatrixMultiply(&boneHead, &headOffset, &head);
        for (std::size_t i = 0; i < h.vertices.size(); ++i) {
            const Vertex& v = h.vertices[i];
            const float wh = v.headWeight, wn = 1 - wh;
            D3DXVECTOR3 p(v.x, v.y, v.z), n(v.nx, v.ny, v.nz), a, b, na, nb;
            // Positions take the translation of the matrix; the normals below go through the
            // variant that leaves it out.
            D3DXVec3TransformCoord(&a, &p, &boneNeck);
            D3DXVec3TransformCoord(&b, &p, &boneHead);
            D3DXVec3TransformNormal(&na, &n, &boneNeck);
            D3DXVec3TransformNormal(&nb, &n, &boneHead);
            pos[3 * i] = a.x * wn + b.x * wh, pos[3 * i + 1] = a.y * wn + b.y * wh,
                    pos[3 * i + 2] = a.z * wn + b.z * wh;
            nrm[3 * i] = na.x * wn + nb.x * wh, nrm[3 * i + 1] = na.y * wn + nb.y * wh,
                    nrm[3 * i + 2] = na.z * wn + nb.z * wh;
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float lightDir[4] = {-0.5f, 0.5f, 1.0f, 0};
        // OpenGL transforms a light position by the modelview matrix current at the call, so it is
        // set while that is the identity. With w = 0 it is a direction towards the light: the
        // engine's 0.5,-0.5,1 negated, then mirrored in z.
        glLightfv(GL_LIGHT0, GL_POSITION, lightDir);
        // The calls act on a vertex in reverse order: rotate, move 3.2 along z, then mirror z. The
        // head's centre ends at z = -3.2, in front of the OpenGL camera.
        glScalef(1, 1, -1);
        glTranslatef(0, 0, -kEyeZ);
        glRotatef(-0.01f * float(frame) * 57.29578f, 0, 1, 0);
        ++frame;
        glDrawElements(GL_TRIANGLES, GLsizei(h.indices.size()), GL_UNSIGNED_SHORT, h.indices.data());
        // Waits until the picture is finished; otherwise an iteration could end with drawing still
        // queued.
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["covered"] = double(dova::test::coveredPixels(buffer.data(), kW, kH, kW));
    // Deleting the texture needs the current context, so this comes before the context is
    // destroyed.
    glDeleteTextures(1, &tex);
    OSMesaDestroyContext(ctx);
}
BENCHMARK(BM_LLVMpipe_SceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    dova::test::Collector c(false);
    int rounds = 0;
    if (!dova::test::runRounds(argc, argv, c, rounds)) return 0;
    // The lookup keys are the registered benchmark names with their argument and real_time
    // suffixes, so renaming a benchmark or its argument means changing them here as well.
    const double ours1 = c.fps("BM_Engine_SceneFrame/threads:1/real_time"),
                 oursN = c.fps("BM_Engine_SceneFrame/threads:0/real_time"),
                 lp1 = c.fps("BM_LLVMpipe_SceneFrame/real_time"),
                 lpN = c.fps("BM_LLVMpipe_SceneFrame/real_time/all");
    std::printf("\nmedian of %d rounds, frames per second (ratio = ours / llvmpipe); load average %.1f\n",
                rounds, dova::test::loadAverage());
    // A missing or zero llvmpipe rate prints a ratio of 0.00 instead of dividing by zero.
    std::printf("1 thread:   QuandelEngine %7.1f  llvmpipe %7.1f  ratio %.2f\n", ours1, lp1,
                lp1 > 0 ? ours1 / lp1 : 0.0);
    std::printf("%ld threads: QuandelEngine %7.1f  llvmpipe %7.1f  ratio %.2f\n",
                sysconf(_SC_NPROCESSORS_ONLN), oursN, lpN, lpN > 0 ? oursN / lpN : 0.0);
    benchmark::Shutdown();
    return 0;
}
