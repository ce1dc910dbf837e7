// D3DX: textures and surfaces from image files with colour key, saving, the
// sprite and the engine effect (resource 102).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "TestUtil.h"

using namespace d3d9t;

namespace {

// Runs the D3DX functions end to end and checks the results as exact pixels, descriptions and
// error codes. The image tests write a small PNG to the temporary folder with writeTestPng, load
// it back in several ways and delete it at the end. The sprite and effect tests draw on a small
// TestDevice and read its target back. Each test makes its own device and uses its own file names,
// so none depends on another having run.
std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("d3d9_tests_") + name)).string();
}

// A 4x2 image: opaque black, white, half-transparent red, green; second row blue.
bool writeTestPng(IDirect3DDevice9* dev, const std::string& path) {
    IDirect3DSurface9* s = nullptr;
    if (FAILED(dev->CreateOffscreenPlainSurface(4, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr)))
        return false;
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, 0);
    auto* p = static_cast<uint32_t*>(lr.pBits);
    const uint32_t px[8] = {0xFF000000, 0xFFFFFFFF, 0x80FF0000, 0xFF00FF00,
                            0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    // Pitch is in bytes and may exceed the 16 bytes of a row, so rows are stepped by Pitch / 4
    // pixels. Index 5 lands in row 1, column 1.
    for (int i = 0; i < 8; ++i) p[(i / 4) * (lr.Pitch / 4) + i % 4] = px[i];
    s->UnlockRect();
    HRESULT hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, s, nullptr, nullptr);
    s->Release();
    return SUCCEEDED(hr);
}

}  // namespace

TEST(D3DXImage, TextureFromFileWithColourKey) {
    TestDevice t(8, 8);
    std::string path = tempPath("key.png");
    ASSERT_TRUE(writeTestPng(t.dev, path));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    IDirect3DTexture9* tex = nullptr;
    // The key is compared with alpha included, so 0xFF000000 matches opaque black and no other
    // pixel of the image. The single level and the size from info keep the texels one to one with
    // the file.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(t.dev, path.c_str(), info.Width, info.Height, 1, 0,
                                           D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
                                           0xFF000000, &info, nullptr, &tex),
              D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
    auto* p = static_cast<uint32_t*>(lr.pBits);
    EXPECT_EQ(p[0], 0x00000000u);  // opaque black became transparent
    EXPECT_EQ(p[1], 0xFFFFFFFFu);
    EXPECT_EQ(p[2], 0x80FF0000u);  // alpha kept
    // The first pixel of the second row, found through the pitch.
    EXPECT_EQ(p[lr.Pitch / 4], 0xFF0000FFu);
    tex->UnlockRect(0);
    tex->Release();
    // From memory, with default size: rounded up to powers of two.
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(t.dev, bytes.data(), UINT(bytes.size()), &tex), D3D_OK);
    // 4 and 2 are powers of two already, so the rounding leaves the size alone.
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 4u);
    EXPECT_EQ(d.Height, 2u);
    tex->Release();
    // Broken data and missing files fail cleanly.
    EXPECT_TRUE(FAILED(D3DXCreateTextureFromFileInMemory(t.dev, bytes.data(), 20, &tex)));
    EXPECT_TRUE(FAILED(D3DXGetImageInfoFromFileA(tempPath("missing.png").c_str(), &info)));
    std::remove(path.c_str());
}

// Image paths as content files write them: Windows separators and names in another case. The
// reported format comes from the content (PNG bytes under a .jpg name).
TEST(D3DXImage, FilesNamedWithWindowsSeparatorsOrAnotherCase) {
    TestDevice t(8, 8);
    const std::string path = tempPath("mixed_case.jpg");
    // The helper asks for PNG explicitly, so the .jpg name does not affect what is written.
    ASSERT_TRUE(writeTestPng(t.dev, path));
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // The first name changes only the separator, the second only the case of the file name, so a
    // failure shows which of the two rules broke.
    for (const std::string& name :
         {folder + "\\d3d9_tests_mixed_case.jpg", folder + "/D3D9_TESTS_MIXED_CASE.JPG"}) {
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(name.c_str(), &info), D3D_OK) << name;
        EXPECT_EQ(info.Width, 4u) << name;
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG) << name;
    }
    std::remove(path.c_str());
}

TEST(D3DXImage, LoadSurfaceScalesAndSaveJpeg) {
    TestDevice t(8, 8);
    std::string png = tempPath("surf.png"), jpg = tempPath("frame.jpg");
    ASSERT_TRUE(writeTestPng(t.dev, png));
    IDirect3DSurface9* s = nullptr;
    // Twice the image in both directions. Together with the point filter every target pixel is an
    // exact copy of a source pixel, with no blended colours to allow for.
    ASSERT_EQ(t.dev->CreateOffscreenPlainSurface(8, 4, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &s, nullptr),
              D3D_OK);
    ASSERT_EQ(
        D3DXLoadSurfaceFromFileA(s, nullptr, nullptr, png.c_str(), nullptr, D3DX_FILTER_POINT, 0, nullptr),
        D3D_OK);
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, 0);
    auto* p = static_cast<uint32_t*>(lr.pBits);
    // X8 leaves the top byte undefined, so it is forced to FF before comparing. Column 2 comes
    // from source column 1, the white pixel, and row 3 below from source row 1.
    EXPECT_EQ(p[2] | 0xFF000000u, 0xFFFFFFFFu);                   // each source pixel doubled
    EXPECT_EQ(p[3 * (lr.Pitch / 4)] | 0xFF000000u, 0xFF0000FFu);  // bottom rows blue
    s->UnlockRect();
    ASSERT_EQ(D3DXSaveSurfaceToFileA(jpg.c_str(), D3DXIFF_JPG, s, nullptr, nullptr), D3D_OK);
    D3DXIMAGE_INFO info{};
    // JPEG loses detail, so the format and size are checked and not the colours.
    ASSERT_EQ(D3DXGetImageInfoFromFileA(jpg.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 8u);
    s->Release();
    std::remove(png.c_str());
    std::remove(jpg.c_str());
}

// A 100x40 button scaled to 200x40 at (10, 20) covers pixels 10..209 and 20..59.
TEST(D3DXSprite, ScaledButtonCoversItsPixels) {
    TestDevice t(240, 80, D3DFMT_A8R8G8B8);
    IDirect3DDevice9* dev = t.dev;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(D3DXCreateTexture(dev, 100, 40, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    // One opaque colour all over: whichever texel is sampled and despite the alpha blending, a
    // covered pixel must be exactly this value.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) static_cast<uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] = 0xFFFF8000;
    tex->UnlockRect(0);
    ID3DXSprite* sprite = nullptr;
    ASSERT_EQ(D3DXCreateSprite(dev, &sprite), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    // Set to a known value before the sprite starts, so that the check after End can tell whether
    // it was put back.
    dev->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // With row vectors _11 scales x, while _41 and _42 move the result: x = 0 goes to 10 and x =
    // 100 to 210. The right edge is exclusive, so 209 is the last column covered.
    m._11 = 2.0f;
    m._41 = 10;
    m._42 = 20;
    sprite->SetTransform(&m);
    D3DXVECTOR3 pos(0, 0, 0);
    // No source rectangle means the whole texture, no centre its top left corner, and white leaves
    // the texels unchanged.
    ASSERT_EQ(sprite->Draw(tex, nullptr, nullptr, &pos, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(sprite->End(), D3D_OK);
    dev->EndScene();
    DWORD z = 0;
    dev->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, DWORD(TRUE));  // the sprite restored the state it changed
    auto px = t.pixels();
    auto at = [&](int x, int y) { return px[size_t(y) * 240 + x]; };
    // Two opposite corners inside, then one pixel beyond the left, right, top and bottom edges. A
    // shift or a size wrong by one pixel fails at least one of them.
    EXPECT_EQ(at(10, 20), 0xFFFF8000u);
    EXPECT_EQ(at(209, 59), 0xFFFF8000u);
    EXPECT_EQ(at(9, 20), 0xFF000000u);
    EXPECT_EQ(at(210, 20), 0xFF000000u);
    EXPECT_EQ(at(10, 19), 0xFF000000u);
    EXPECT_EQ(at(10, 60), 0xFF000000u);
    sprite->Release();
    tex->Release();
}

TEST(D3DXEffect, EngineEffectDeclarations) {
    TestDevice t(8, 8);
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromResourceA(t.dev, nullptr, MAKEINTRESOURCEA(102), nullptr, nullptr, 0,
                                            nullptr, &fx, nullptr),
              D3D_OK);
    D3DXVECTOR4 v;
    struct Default {
        const char* name;
        D3DXVECTOR4 value;
    } defaults[] = {{"lhtDir", {0, 0, -1, 1}},
                    {"lightDiffuse", {0.6f, 0.6f, 0.6f, 1}},
                    {"lightAmbient", {0.3f, 0.3f, 0.3f, 1}},
                    {"MaterialAmbient", {0.1f, 0.1f, 0.1f, 1}},
                    {"MaterialDiffuse", {0.8f, 0.8f, 0.8f, 1}}};
    for (const Default& d : defaults) {
        ASSERT_EQ(fx->GetVector(d.name, &v), D3D_OK) << d.name;
        // Compared exactly, which works because both sides hold the same decimal constants rounded
        // to float.
        EXPECT_EQ(v, d.value) << d.name;
    }
    // Compared as strings: a handle here must read as the parameter's own name, as it does for the
    // pass further down.
    EXPECT_STREQ(fx->GetParameterBySemantic(nullptr, "MATERIALDIFFUSE"), "MaterialDiffuse");
    EXPECT_STREQ(fx->GetParameterBySemantic(nullptr, "MATERIALAMBIENT"), "MaterialAmbient");
    for (const char* name : {"lhtPos", "g_fCosTheta", "g_vMaterial", "g_mWorld", "g_mViewProj"})
        EXPECT_NE(fx->GetParameterByName(nullptr, name), nullptr) << name;
    D3DXEFFECT_DESC desc;
    fx->GetDesc(&desc);
    EXPECT_EQ(desc.Techniques, 2u);
    D3DXHANDLE scene = fx->GetTechniqueByName("RenderScene");
    ASSERT_NE(scene, nullptr);
    D3DXTECHNIQUE_DESC td;
    fx->GetTechniqueDesc(scene, &td);
    EXPECT_EQ(td.Passes, 1u);
    EXPECT_STREQ(fx->GetPass(scene, 0), "p0");
    EXPECT_NE(fx->GetTechniqueByName("RenderShadow"), nullptr);
    // Setting an unknown name must report an error and not pass silently.
    EXPECT_EQ(fx->SetVector("noSuchParameter", &v), D3DERR_INVALIDCALL);
    fx->Release();
    // A resource number that does not exist gives its own error, unlike source text that fails to
    // parse.
    EXPECT_EQ(D3DXCreateEffectFromResourceA(t.dev, nullptr, MAKEINTRESOURCEA(103), nullptr, nullptr, 0,
                                            nullptr, &fx, nullptr),
              D3DERR_NOTFOUND);
    ID3DXBuffer* errors = nullptr;
    // The brace is never closed and the technique has no body. The length passed leaves out the
    // terminating zero, and a failed parse must still hand over an error buffer, which the caller
    // releases.
    const char bad[] = "float4 x = { 1, 2 ; technique";
    EXPECT_EQ(D3DXCreateEffect(t.dev, bad, sizeof(bad) - 1, nullptr, nullptr, 0, nullptr, &fx, &errors),
              D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    errors->Release();
}

// The scene pass lights with ambient + max(0, N.lhtDir) x diffuse, alpha 1.
TEST(D3DXEffect, ScenePassRunsNatively) {
    TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromResourceA(dev, nullptr, MAKEINTRESOURCEA(102), nullptr, nullptr, 0, nullptr,
                                            &fx, nullptr),
              D3D_OK);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    // With both matrices identity the positions are already clip space, so the quad from -1 to 1
    // fills the whole target.
    fx->SetMatrix("g_mWorld", &id);
    fx->SetMatrix("g_mViewProj", &id);
    // Normals and light direction are both (0, 0, -1), so their dot product is 1 and the full
    // diffuse colour is added. The 0.3 alpha is there to show up if it leaked into the result.
    D3DXVECTOR4 dir(0, 0, -1, 0), diffuse(0.5f, 0.25f, 1.0f, 0.3f), ambient(0.1f, 0.2f, 0.0f, 1);
    fx->SetVector("lhtDir", &dir);
    fx->SetVector("MaterialDiffuse", &diffuse);
    fx->SetVector("MaterialAmbient", &ambient);
    ASSERT_EQ(fx->SetTechnique("RenderScene"), D3D_OK);
    // Culling and depth are switched off so that neither the strip's winding nor old depth values
    // can hide the quad.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, FALSE);
    struct V {
        float x, y, z, nx, ny, nz, u, v;
    } q[4] = {{-1, 1, 0.5f, 0, 0, -1, 0, 0},
              {1, 1, 0.5f, 0, 0, -1, 1, 0},
              {-1, -1, 0.5f, 0, 0, -1, 0, 1},
              {1, -1, 0.5f, 0, 0, -1, 1, 1}};
    // Position 12, normal 12 and one two-float set 8 bytes make 32, the size of V that is passed
    // as the stride.
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 1u);
    // The parameters are set before this call; a change inside a running pass would need
    // CommitChanges.
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    fx->EndPass();
    fx->End();
    // (0.1 + 0.5, 0.2 + 0.25, 0 + 1.0), alpha 1 whatever the diffuse alpha.
    EXPECT_EQ(t.pixel(4, 4), 0xFF9973FFu);
    // The shadow technique has no native pass.
    fx->SetTechnique("RenderShadow");
    fx->Begin(&passes, 0);
    // The pass never starts, so End follows without an EndPass.
    EXPECT_EQ(fx->BeginPass(0), E_NOTIMPL);
    fx->End();
    fx->Release();
}
