#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9/D3D9Test.h"
#include "d3d9/d3dx9.h"

namespace d3d9t {

// A device on a fake window with a back buffer of w x h (X8R8G8B8, D24S8 unless told).
struct TestDevice {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    D3DPRESENT_PARAMETERS pp{};
    TestDevice(UINT w, UINT h, D3DFORMAT bb = D3DFMT_X8R8G8B8, D3DFORMAT depth = D3DFMT_D24S8,
               DWORD flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    ~TestDevice();
    // Back buffer pixels as 0xAARRGGBB, row by row.
    std::vector<uint32_t> pixels();
    uint32_t pixel(UINT x, UINT y);
};

HWND fakeWindow(int n);
D3DMATRIX identity();

struct TLVertex {  // XYZRHW | DIFFUSE | TEX1
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Golden comparison: writes <name>.actual.png beside the build output on mismatch.
// With D3D9_UPDATE_GOLDEN=1 in the environment the golden file is rewritten.
::testing::AssertionResult matchesGolden(const std::string& name, const std::vector<uint32_t>& argb, UINT w,
                                         UINT h);

}  // namespace d3d9t
