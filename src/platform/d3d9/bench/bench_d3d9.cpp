// Frames per second of a textured, lit mesh of about 5,000 triangles at 640x480: our CPU
// device, and Mesa's llvmpipe through OSMesa drawing the same mesh with the same states, in
// two state sets: "plain" (no specular, depth less-or-equal, wrapping texture) and "anchor"
// (llvmpipe's usual set: specular, depth less, clamped texture). Each on one thread and on
// all; llvmpipe on all threads runs in a child process (its thread count is fixed per
// process). Rounds of the whole set alternate; the closing table gives the median rates and
// the ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/LlvmpipeRatio.h"
#include "d3d9/D3D9Test.h"
#include "d3d9/d3dx9.h"

#if DOVA_BENCH_OSMESA
#include <GL/osmesa.h>
#include <GL/gl.h>
#endif

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kSlices = 50, kStacks = 50;  // 2 x 50 x 50 = 5,000 triangles
constexpr int kTex = 256;

// Position, normal and one texture coordinate pair, in the order that the FVF code in the Direct3D
// benchmark declares. The GL side points into the same struct, so a change of layout has to be
// made in both.
struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    // On a little-endian machine the bytes lie as B, G, R, A, so the same array feeds
    // D3DFMT_A8R8G8B8 and GL_BGRA without conversion.
    std::vector<uint32_t> texels;  // 0xAARRGGBB
};

// Built on the first call and kept for the whole process. Both benchmarks call it before their
// timed loops, so building is not measured.
const Mesh& mesh() {
    static Mesh m = [] {
        Mesh r;
        // Both ends are included, giving 51 x 51 = 2,601 vertices, which 16-bit indices can
        // address. The last column repeats the positions of the first but has u = 4 instead of 0;
        // sharing them would squeeze the whole texture back into the last slice.
        for (int i = 0; i <= kStacks; ++i) {
            float phi = D3DX_PI * float(i) / float(kStacks);
            for (int j = 0; j <= kSlices; ++j) {
                float th = 2 * D3DX_PI * float(j) / float(kSlices);
                float x = std::sin(phi) * std::cos(th), y = std::cos(phi), z = std::sin(phi) * std::sin(th);
                // On a unit sphere the normal equals the position. The texture runs 4 times around
                // and 2 times from pole to pole, so coordinates beyond 1 make the wrapping and
                // clamping scenes differ.
                r.vertices.push_back(
                    {x, y, z, x, y, z, 4.0f * float(j) / float(kSlices), 2.0f * float(i) / float(kStacks)});
            }
        }
        for (int i = 0; i < kStacks; ++i)
            for (int j = 0; j < kSlices; ++j) {
                // a is a corner in row i and b the one below it in the next row. For i = 1, j = 2:
                // a = 53, b = 104, giving the triangles 53, 54, 104 and 54, 105, 104. In the top
                // row a and a + 1 are both the pole, so the first triangle there has no area but
                // still counts.
                uint16_t a = uint16_t(i * (kSlices + 1) + j), b = uint16_t(a + kSlices + 1);
                r.indices.insert(r.indices.end(),
                                 {a, uint16_t(a + 1), b, uint16_t(a + 1), uint16_t(b + 1), b});
            }
        r.texels.resize(kTex * kTex);
        // A checkerboard of 16-texel squares: at x = 16, y = 0 the sum is 1, odd, so the light
        // colour is used.
        for (int y = 0; y < kTex; ++y)
            for (int x = 0; x < kTex; ++x)
                r.texels[y * kTex + x] = (((x / 16) + (y / 16)) & 1) ? 0xFFE0C080u : 0xFF3060A0u;
        return r;
    }();
    return m;
}

// Camera: the sphere fills most of the 640x480 frame.
const float kEyeZ = -2.6f;
const float kFov = D3DX_PI / 4;

// The numbers serve as benchmark arguments, as indices into kSceneNames and as part of the result
// names that main looks up, so they must stay in step.
enum Scene { kPlain = 0, kAnchor = 1 };
const char* const kSceneNames[] = {"plain", "anchor"};

// Arguments: scene, threads (0: all), and 1 to send every span through the per-pixel path
// (the path the anchor's states took before the vector spans had them).
void BM_D3D9_LitTexturedMesh(benchmark::State& state) {
    const Mesh& m = mesh();
    const bool anchor = state.range(0) == kAnchor;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    // The device creates and binds the depth buffer itself, so the loop can clear and test depth
    // without a surface being set here.
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* dev = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                         &dev))) {
        state.SkipWithError("no device");
        return;
    }
    // Set before the loop, so every measured frame runs with the same thread count and span path.
    dova::d3d9test::setRenderThreads(dev, int(state.range(1)));
    dova::d3d9test::useScalarSpans(dev, state.range(2) != 0);
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DTexture9* tex = nullptr;
    dev->CreateVertexBuffer(UINT(m.vertices.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &vb, nullptr);
    dev->CreateIndexBuffer(UINT(m.indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
    dev->CreateTexture(kTex, kTex, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    void* p = nullptr;
    // A size of 0 locks the whole buffer.
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, m.vertices.data(), m.vertices.size() * sizeof(Vertex));
    vb->Unlock();
    ib->Lock(0, 0, &p, 0);
    std::memcpy(p, m.indices.data(), m.indices.size() * 2);
    ib->Unlock();
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // One copy for all rows relies on the locked pitch being kTex * 4 = 1024 bytes, with no
    // padding between rows.
    std::memcpy(lr.pBits, m.texels.data(), m.texels.size() * 4);
    tex->UnlockRect(0);

    D3DXMATRIX view, proj;
    D3DXVECTOR3 eye(0, 0, kEyeZ), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, kFov, float(kW) / float(kH), 0.1f, 100.0f);
    dev->SetTransform(D3DTS_VIEW, &view);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    D3DMATERIAL9 mat{};
    mat.Diffuse = {0.9f, 0.9f, 0.9f, 1};
    mat.Ambient = {0.9f, 0.9f, 0.9f, 1};
    if (anchor) {
        mat.Specular = {1, 1, 1, 1};
        mat.Power = 20;
    }
    dev->SetMaterial(&mat);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    if (anchor) light.Specular = {1, 1, 1, 1};
    // The direction in which the light travels: right, down and away from the camera. The GL side
    // has to give the opposite, the way towards the light.
    light.Direction = {0.5f, -0.5f, 1};
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    // 0x33 / 255 = 0.2, the same ambient light as amb in the GL benchmark.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF333333);
    dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    dev->SetTexture(0, tex);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // With the default first stage, which multiplies the texture by this argument, the result is
    // texture times lit colour, like GL_MODULATE.
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The plain scene sets none of these and relies on the device defaults: no specular,
    // less-or-equal depth and wrapping. The GL side sets its equivalents explicitly, so a change
    // here needs its partner there.
    if (anchor) {
        dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    dev->SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev->SetIndices(ib);
    float angle = 0;
    for (auto _ : state) {
        D3DXMATRIX world;
        D3DXMatrixRotationY(&world, angle);
        // Radians per frame, so a full turn takes about 628 frames. The step depends on the frame
        // count and not on time, which keeps the sequence of frames equal on fast and slow runs.
        angle += 0.01f;
        dev->SetTransform(D3DTS_WORLD, &world);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
        dev->BeginScene();
        // Present is not called in the loop, so the rate does not include showing the frame.
        dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, UINT(m.vertices.size()), 0,
                                  UINT(m.indices.size() / 3));
        dev->EndScene();
    }
    // kIsRate divides the frame count by the elapsed time. UseRealTime makes that wall time, which
    // matters because CPU time of this thread would miss work done on other threads.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = double(m.indices.size() / 3);
    {
        // Pixels the mesh covered in the last frame, to compare the work with llvmpipe's.
        IDirect3DSurface9* bb = nullptr;
        IDirect3DSurface9* sys = nullptr;
        dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
        // GetRenderTargetData needs a system-memory surface of the same size and format as the
        // back buffer. All this runs after the loop and is not timed.
        dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
        dev->GetRenderTargetData(bb, sys);
        D3DLOCKED_RECT l;
        sys->LockRect(&l, nullptr, D3DLOCK_READONLY);
        state.counters["covered"] =
            double(dova::test::coveredPixels(static_cast<const uint32_t*>(l.pBits), kW, kH, kW));
        sys->UnlockRect();
        sys->Release();
        bb->Release();
    }
    // Unbinds the resources first, so the device keeps no reference to them, then releases them
    // before the device and the device before its parent.
    dev->SetTexture(0, nullptr);
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    tex->Release();
    ib->Release();
    vb->Release();
    dev->Release();
    d3d->Release();
}
// The argument names and UseRealTime become part of the result name, such as
// scene:0/threads:1/scalar:0/real_time. The lookups in main spell these names out, so renaming,
// reordering or dropping an argument set breaks the closing table.
BENCHMARK(BM_D3D9_LitTexturedMesh)
    ->ArgNames({"scene", "threads", "scalar"})
    ->Args({kPlain, 1, 0})
    ->Args({kPlain, 0, 0})
    ->Args({kAnchor, 1, 0})
    ->Args({kAnchor, 0, 0})
    ->Args({kAnchor, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if DOVA_BENCH_OSMESA
// Argument: scene; the thread count comes from LP_NUM_THREADS.
void BM_LLVMpipe_LitTexturedMesh(benchmark::State& state) {
    const Mesh& m = mesh();
    const bool anchor = state.range(0) == kAnchor;
    // BGRA output puts the pixels in the same 0xAARRGGBB words as the Direct3D back buffer on a
    // little-endian machine, so the same pixel count works on both. 24 is the depth size, matching
    // D24S8.
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_BGRA, 24, 0, 0, nullptr);
    // The context draws straight into this memory, so it has to stay alive and keep its size until
    // the context is destroyed.
    std::vector<uint32_t> buffer(size_t(kW) * kH);
    if (!ctx || !OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_BYTE, kW, kH)) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    // Shows in the results which GL renderer really did the drawing.
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Same frustum as D3DXMatrixPerspectiveFovLH; GL is right-handed, so z is mirrored in the view.
    float f = 1.0f / std::tan(kFov / 2), aspect = float(kW) / float(kH), zn = 0.1f, zf = 100.0f;
    // Column by column, as GL expects. With f = 2.414 the x scale is 2.414 / 1.333 = 1.811. The -1
    // makes w = -z, since GL looks down the negative z axis, and the two depth terms map the range
    // to -1..1.
    float projm[16] = {
        f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (zf + zn) / (zn - zf), -1, 0, 0, 2 * zf * zn / (zn - zf), 0};
    glLoadMatrixf(projm);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(anchor ? GL_LESS : GL_LEQUAL);
    // GL starts with culling off while Direct3D culls by default. Without this llvmpipe would also
    // process the far side of the sphere.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);  // mirrored z flips the winding: our front faces stay front faces
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    float amb[4] = {0.2f, 0.2f, 0.2f, 1}, dif[4] = {1, 1, 1, 1}, mdif[4] = {0.9f, 0.9f, 0.9f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, dif);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mdif);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mdif);
    if (anchor) {
        // Specular added after texturing, from the eye's position, as the device does.
        const float white[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, white);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20);
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    } else {
        // GL gives light 0 a white specular colour by default, so the plain scene has to turn it
        // off.
        const float black[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint wrap = anchor ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // The texels go in as they are: GL_BGRA with bytes matches the 0xAARRGGBB words on a
    // little-endian machine.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTex, kTex, 0, GL_BGRA, GL_UNSIGNED_BYTE, m.texels.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // GL keeps only the pointers and reads the vertices at each draw. That works because the mesh
    // is static and is not changed after it is built.
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &m.vertices[0].x);
    glNormalPointer(GL_FLOAT, sizeof(Vertex), &m.vertices[0].nx);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &m.vertices[0].u);
    glClearColor(0, 0, 0, 1);
    float angle = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The Direct3D direction (0.5, -0.5, 1) reversed is (-0.5, 0.5, -1), and mirroring z makes
        // it (-0.5, 0.5, 1). The last 0 marks a directional light.
        float lightDir[4] = {-0.5f, 0.5f, 1.0f, 0};  // towards the light, in the mirrored eye space
        // GL transforms the position by the modelview matrix of this moment. It has to be set
        // while that is still the identity, or the light would be mirrored a second time and turn
        // with the sphere.
        glLightfv(GL_LIGHT0, GL_POSITION, lightDir);
        // The calls take effect on a vertex in reverse order: rotate, move away by 2.6, then
        // mirror z. The centre goes from z = 0 to 2.6 to -2.6, in front of a GL camera.
        glScalef(1, 1, -1);
        glTranslatef(0, 0, -kEyeZ);
        // glRotatef takes degrees and angle is in radians: 0.01 becomes about 0.57 degrees per
        // frame.
        glRotatef(-angle * 57.29578f, 0, 1, 0);
        angle += 0.01f;
        glDrawElements(GL_TRIANGLES, GLsizei(m.indices.size()), GL_UNSIGNED_SHORT, m.indices.data());
        // Waits until the frame is fully drawn. Without it the loop could time the queueing of
        // commands, and the buffer read after the loop might be incomplete.
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["covered"] = double(dova::test::coveredPixels(buffer.data(), kW, kH, kW));
    glDeleteTextures(1, &tex);
    OSMesaDestroyContext(ctx);
}
// There is no thread argument, so these names have no threads part. The run on all threads is told
// apart in main by the ending "/all".
BENCHMARK(BM_LLVMpipe_LitTexturedMesh)
    ->ArgNames({"scene"})
    ->Arg(kPlain)
    ->Arg(kAnchor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

// Runs the rounds, then builds the closing table from the collected rates by looking up full
// benchmark names.
int main(int argc, char** argv) {
    dova::test::Collector c(false);
    int rounds = 0;
    // When runRounds returns false there is no table to print here, and the process ends with
    // success.
    if (!dova::test::runRounds(argc, argv, c, rounds)) return 0;
    auto fps = [&](const std::string& key) { return c.fps(key); };
    // Used only as the label of the all-threads lines; the benchmark itself is given 0.
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    std::printf(
        "\nmedian of %d rounds, frames per second (ratio = ours / llvmpipe, same thread count); "
        "load average %.1f\n",
        rounds, dova::test::loadAverage());
    for (int scene : {kPlain, kAnchor}) {
        const std::string sc = std::to_string(scene);
        const double ours1 = fps("BM_D3D9_LitTexturedMesh/scene:" + sc + "/threads:1/scalar:0/real_time");
        const double oursN = fps("BM_D3D9_LitTexturedMesh/scene:" + sc + "/threads:0/scalar:0/real_time");
        const double lp1 = fps("BM_LLVMpipe_LitTexturedMesh/scene:" + sc + "/real_time");
        const double lpN = fps("BM_LLVMpipe_LitTexturedMesh/scene:" + sc + "/real_time/all");
        // Above 1 means that our device is faster: 120 against 100 frames per second prints 1.20.
        // Where the llvmpipe rate is not above 0, the ratio prints as 0.00 instead of dividing by
        // it.
        std::printf("%-7s 1 thread: dova_d3d9 %7.1f  llvmpipe %7.1f  ratio %.2f\n", kSceneNames[scene], ours1,
                    lp1, lp1 > 0 ? ours1 / lp1 : 0.0);
        std::printf("%-7s %ld threads: dova_d3d9 %7.1f  llvmpipe %7.1f  ratio %.2f\n", kSceneNames[scene],
                    cores, oursN, lpN, lpN > 0 ? oursN / lpN : 0.0);
    }
    // Both rates come from the anchor scene on one thread and differ only in the scalar argument,
    // so the quotient isolates the gain of the vector spans.
    const double perPixel = fps("BM_D3D9_LitTexturedMesh/scene:1/threads:1/scalar:1/real_time");
    const double vector = fps("BM_D3D9_LitTexturedMesh/scene:1/threads:1/scalar:0/real_time");
    std::printf("anchor  1 thread, per-pixel spans: dova_d3d9 %7.1f  vector spans / per-pixel: %.2f\n",
                perPixel, perPixel > 0 ? vector / perPixel : 0.0);
    benchmark::Shutdown();
    return 0;
}
