// .X files in every encoding: the hierarchy loader (then posed and destroyed) and the file
// interface's data-object walk.
#include "../src/platform/d3d9/mesh/tests/TestSupport.h"
#include "FuzzInput.h"
#include "d3d9/XFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        xtest::Loaded h;
        if (h.fromMemory(bytes)) {
            D3DXVECTOR3 centre;
            float radius;
            D3DXFrameCalculateBoundingSphere(h.root, &centre, &radius);
            if (h.anim) h.anim->AdvanceTime(0.1, nullptr);
        }
        // Tested outside the success branch, so a hierarchy left behind by a failed load is
        // destroyed too before the counts below are read.
        if (h.root) {
            D3DXFrameDestroy(h.root, &h.alloc);
            h.root = nullptr;
        }
        // Whether or not the load succeeded, each frame and mesh container made through h.alloc
        // must have been given back by now.
        if (h.alloc.liveFrames != 0 || h.alloc.liveContainers != 0) __builtin_trap();
    }
    IDirectXFile* file = nullptr;
    if (DirectXFileCreate(&file) != D3D_OK) return 0;
    file->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES);
    DXFILELOADMEMORY mem{(void*)bytes.data(), DWORD(bytes.size())};
    IDirectXFileEnumObject* objects = nullptr;
    if (SUCCEEDED(file->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &objects))) {
        // Each object fetched carries a reference that is released at once; the first failing
        // call, the end of the data included, stops the walk.
        IDirectXFileData* d;
        while (SUCCEEDED(objects->GetNextDataObject(&d))) d->Release();
        objects->Release();
    }
    // The input also serves as template text, registered only after the walk so it cannot change
    // how the objects above were parsed.
    file->RegisterTemplates((void*)bytes.data(), DWORD(bytes.size()));
    file->Release();
    return 0;
}
