// Helpers of the model tests: fixture paths, hierarchy descriptions, off-screen drawing.
#pragma once

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/Path.h"
#include "d3d9/d3dx9.h"
#include "engine/Model.h"
#include "image/Image.h"

inline std::string fixture(const std::string& name) {
    return std::string(DOVA_XFIXTURES) + "/" + name;
}

// Frame names, nesting, containers with their vertex, face and material counts and materials.
inline void describeFrame(const D3DXFRAME* f, int depth, std::ostringstream& out) {
    // Siblings are handled by the loop and children by recursion, so the stack grows with nesting
    // depth and not with the number of siblings. A null frame writes nothing.
    for (; f; f = f->pFrameSibling) {
        out << std::string(size_t(depth), ' ') << "F " << (f->Name ? f->Name : "-") << "\n";
        for (const D3DXMESHCONTAINER* mc = f->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
            // The cast holds because the engine's hierarchies are built from its own MeshContainer
            // type; the materials are read from that type's extra field.
            auto* c = static_cast<const MeshContainer*>(mc);
            out << std::string(size_t(depth) + 1, ' ') << "M " << (c->Name ? c->Name : "-") << " v"
                << c->MeshData.pMesh->GetNumVertices() << " f" << c->MeshData.pMesh->GetNumFaces() << " m"
                << c->NumMaterials << (c->pSkinInfo ? " skin" : "") << "\n";
            for (DWORD i = 0; i < c->NumMaterials; ++i) {
                const D3DMATERIAL9& m = c->materials[i].MatD3D;
                out << std::string(size_t(depth) + 2, ' ') << m.Diffuse.r << "," << m.Diffuse.g << ","
                    << m.Diffuse.b << "," << m.Diffuse.a << " "
                    << (c->materials[i].pTextureFilename ? c->materials[i].pTextureFilename : "-") << "\n";
            }
        }
        describeFrame(f->pFrameFirstChild, depth + 1, out);
    }
}

// Two loads can be compared as plain strings. For kTriangleX the text begins with "F Tri" and then
// " M tri v3 f1 m1". Colours are printed with the stream's default six significant digits, so
// smaller differences do not show.
inline std::string describeHierarchy(const D3DXFRAME* root) {
    std::ostringstream out;
    describeFrame(root, 0, out);
    return out.str();
}

// One triangle without materials, in one frame.
inline const char* const kTriangleX =
    "xof 0303txt 0032\n"
    "Frame Tri {\n"
    " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n"
    " Mesh tri {\n"
    "  3; -1;-1;0;, 1;-1;0;, 0;1;0;;\n"
    "  1; 3;0,1,2;;\n"
    " }\n"
    "}\n";

// Draws the model at world into a w x h target, seen from the front by a camera at z = -distance.
inline dova::image::Image drawOffscreen(IDirect3DDevice9* device, C3DObject* model, const D3DXMATRIX& world,
                                        int w, int h, float eyeY, float distance) {
    // This image stays empty when the target cannot be created or locked, so a caller can check
    // the width to tell a failed draw from a blank one.
    dova::image::Image img;
    IDirect3DSurface9 *target = nullptr, *depth = nullptr, *oldTarget = nullptr, *oldDepth = nullptr;
    // The TRUE asks for a lockable target, which lets the pixels be read directly from it after
    // the scene.
    if (FAILED(device->CreateRenderTarget(UINT(w), UINT(h), D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                          &target, nullptr)))
        return img;
    device->CreateDepthStencilSurface(UINT(w), UINT(h), D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                      nullptr);
    // Both getters add a reference, which is why the old surfaces are released at the end after
    // being put back.
    device->GetRenderTarget(0, &oldTarget);
    device->GetDepthStencilSurface(&oldDepth);
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(depth);
    D3DVIEWPORT9 vp{0, 0, DWORD(w), DWORD(h), 0.f, 1.f};
    device->SetViewport(&vp);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 20, 30, 60), 1.f, 0);
    D3DXMATRIX view, proj;
    D3DXVECTOR3 eye(0, eyeY, -distance), at(0, eyeY, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The vertical field of view is 0.7 radians, so the half height seen at z = 0 is distance *
    // tan(0.35): about 2.92 at distance 8. In a 48 x 24 picture x = -2 then falls near column 16
    // and x = 2 near column 32.
    D3DXMatrixPerspectiveFovLH(&proj, 0.7f, float(w) / float(h), 0.1f, 100.f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetTransform(D3DTS_WORLD, &world);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0.3f, -0.4f, 1.f};
    device->SetLight(0, &light);
    // Light, ambient, depth test and transforms remain set after the call; just the render target
    // and depth surface are put back. Later draws on the same device inherit them.
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_ARGB(255, 60, 60, 60));
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    if (SUCCEEDED(device->BeginScene())) {
        model->render(world);
        device->EndScene();
    }
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(target->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        img = dova::image::Image(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t argb;
                // Rows are stepped by Pitch because it may be larger than w * 4. Blending also
                // writes alpha to the target, so alpha is forced to 255 below and comparisons
                // depend on colour alone.
                std::memcpy(&argb, static_cast<const char*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
                img.setArgb(x, y, argb | 0xFF000000u);
            }
        target->UnlockRect();
    }
    device->SetRenderTarget(0, oldTarget);
    device->SetDepthStencilSurface(oldDepth);
    if (oldTarget) oldTarget->Release();
    if (oldDepth) oldDepth->Release();
    target->Release();
    if (depth) depth->Release();
    return img;
}

// A square in the z = 0 plane centred at (x, y), two triangles; with one material per triangle
// when materials are given (each "r;g;b;a;;power;sr;sg;sb;;er;eg;eb;;" plus an optional texture).
struct QuadMaterial {
    float diffuse[4];
    // With a black diffuse colour the emissive one is what appears on screen, so expected pixels
    // do not depend on the light.
    float emissive[3];
    std::string texture;
};

inline std::string quadMesh(const std::string& name, float x, float y, float half,
                            const std::vector<QuadMaterial>& materials) {
    std::ostringstream s;
    // The corners run lower left, upper left, upper right, lower right. Face 0 (0,1,2) is thus the
    // upper-left triangle and face 1 (0,2,3) the lower-right one, both clockwise for a camera at
    // negative z.
    s << "  Mesh " << name << " {\n   4;\n";
    s << "   " << x - half << ";" << y - half << ";0;,\n   " << x - half << ";" << y + half << ";0;,\n   "
      << x + half << ";" << y + half << ";0;,\n   " << x + half << ";" << y - half << ";0;;\n";
    s << "   2;\n   3;0,1,2;,\n   3;0,2,3;;\n";
    s << "   MeshNormals { 1; 0;0;-1;; 2; 3;0,0,0;, 3;0,0,0;; }\n";
    s << "   MeshTextureCoords { 4; 0;1;, 0;0;, 1;0;, 1;1;; }\n";
    if (!materials.empty()) {
        // Face 0 uses material 0 and face 1 uses material 1 if there is one, else 0. Further
        // materials are written but no face refers to them. An empty list omits the block, which
        // leaves the mesh to the loader's default material.
        s << "   MeshMaterialList {\n    " << materials.size() << ";\n    2;\n    0,\n    "
          << (materials.size() > 1 ? 1 : 0) << ";;\n";
        for (const QuadMaterial& m : materials) {
            s << "    Material {\n     " << m.diffuse[0] << ";" << m.diffuse[1] << ";" << m.diffuse[2] << ";"
              << m.diffuse[3] << ";;\n     1.0;\n     0;0;0;;\n     " << m.emissive[0] << ";" << m.emissive[1]
              << ";" << m.emissive[2] << ";;\n";
            if (!m.texture.empty()) s << "     TextureFilename { \"" << m.texture << "\"; }\n";
            s << "    }\n";
        }
        s << "   }\n";
    }
    s << "  }\n";
    return s.str();
}

// quadMesh returns a bare Mesh block, so a test puts this header once in front and wraps the
// meshes in frames itself.
inline const char* const kXHeader = "xof 0303txt 0032\n";
