// The DirectX file interface: enumerating a file, saving it in binary, and the
// template blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "d3d9/XFile.h"

using namespace xtest;
namespace fs = std::filesystem;

namespace {

// Adjacent literals join into one text block here. The calls that register it pass sizeof kExt -
// 1, so the closing zero byte is not handed over as template text.
const char kExt[] = XSKINEXP_TEMPLATES XEXTENSIONS_TEMPLATES;

// The process id in the name keeps parallel runs apart, but tests in one process share the folder.
// Each test that uses it therefore removes it at the end, and MissingSourceLeavesNoDestination
// relies on finding it empty.
fs::path tempDir() {
    fs::path p = fs::temp_directory_path() / ("xfile_tests_" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
}

// The engine's neutral-head conversion, step by step.
bool toBinary(const std::string& src, const std::string& dst) {
    // The pointers start null because the chain below stops at its first failure, and the releases
    // at the end must know which objects were made.
    IDirectXFile* reader = nullptr;
    IDirectXFile* writer = nullptr;
    IDirectXFileEnumObject* en = nullptr;
    IDirectXFileSaveObject* save = nullptr;
    bool ok = false;
    // The order matters: the source is opened before the save object is created, so a missing
    // source ends the chain before the destination is touched. The writer gets the extension
    // templates as well as the standard ones.
    if (SUCCEEDED(DirectXFileCreate(&reader)) &&
        SUCCEEDED(reader->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(reader->CreateEnumObject((void*)src.c_str(), DXFILELOAD_FROMFILE, &en)) &&
        SUCCEEDED(DirectXFileCreate(&writer)) &&
        SUCCEEDED(writer->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES)) &&
        SUCCEEDED(writer->RegisterTemplates((void*)kExt, sizeof kExt - 1)) &&
        SUCCEEDED(writer->CreateSaveObject(dst.c_str(), DXFILEFORMAT_BINARY, &save))) {
        ok = true;
        IDirectXFileData* d;
        while (SUCCEEDED(en->GetNextDataObject(&d))) {
            // SaveData stands on the left of && so it still runs after an earlier failure; one
            // failed object makes the result false for good while the rest are still written.
            ok = SUCCEEDED(save->SaveData(d)) && ok;
            d->Release();
        }
    }
    if (save) save->Release();
    if (writer) writer->Release();
    if (en) en->Release();
    if (reader) reader->Release();
    return ok;
}

}  // namespace

TEST(XFile, StandardTemplateBlockIsBinaryAndRegisters) {
    const unsigned char* t = D3DRM_XTEMPLATES;
    ASSERT_GT(D3DRM_XTEMPLATE_BYTES, 1000u);
    // The 16-byte header reads as magic, version 0302, binary encoding and 64-bit floats.
    EXPECT_EQ(std::memcmp(t, "xof 0302bin 0064", 16), 0);
    IDirectXFile* f = nullptr;
    ASSERT_EQ(DirectXFileCreate(&f), D3D_OK);
    EXPECT_EQ(f->RegisterTemplates((void*)t, D3DRM_XTEMPLATE_BYTES), D3D_OK);
    EXPECT_EQ(f->RegisterTemplates((void*)kExt, sizeof kExt - 1), D3D_OK);
    // A template that breaks off before its body has to be refused, even though the header in
    // front of it is valid.
    EXPECT_NE(f->RegisterTemplates((void*)"xof 0302txt 0032 template X {", 28), D3D_OK);
    f->Release();
}

TEST(XFile, TextHeadConvertsToBinaryThatLoadsTheSame) {
    fs::path dir = tempDir();
    std::string out = (dir / "neutral_bin.x").string();
    ASSERT_TRUE(toBinary(fixture("head.x"), out));
    std::vector<uint8_t> bytes = readAll(out);
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), "xof 0302bin 0032", 16), 0);
    // No template definitions in the output (token 31 would start one at the top level).
    uint16_t first;
    // Tokens in a binary file are 16-bit words that start right after the 16-byte header. The copy
    // through memcpy reads one from the byte buffer without an alignment assumption.
    std::memcpy(&first, bytes.data() + 16, 2);
    EXPECT_NE(first, 31);
    Loaded a, b;
    ASSERT_TRUE(a.fromFile(fixture("head.x")));
    ASSERT_TRUE(b.fromFile(out)) << dova::d3dx::lastLoadError();
    EXPECT_EQ(summary(a.root), summary(b.root));
    fs::remove_all(dir);
}

TEST(XFile, MissingSourceLeavesNoDestination) {
    fs::path dir = tempDir();
    std::string out = (dir / "none.x").string();
    EXPECT_FALSE(toBinary((dir / "missing.x").string(), out));
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

TEST(XFile, EnumerationShowsObjectsChildrenAndReferences) {
    // Two top-level objects: the material, then a frame with two children, an inline matrix and a
    // reference back to the material by name. The enumeration below expects exactly this order.
    const std::string text =
        "xof 0303txt 0032\nMaterial Red { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; }\n"
        "Frame Root { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } { Red } }\n";
    IDirectXFile* f = nullptr;
    ASSERT_EQ(DirectXFileCreate(&f), D3D_OK);
    ASSERT_EQ(f->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES), D3D_OK);
    DXFILELOADMEMORY mem{(void*)text.data(), DWORD(text.size())};
    IDirectXFileEnumObject* en = nullptr;
    ASSERT_EQ(f->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en), D3D_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(en->GetNextDataObject(&d), D3D_OK);
    char name[32];
    // GetName takes the buffer size by address, so len is set again before the second call further
    // down.
    DWORD len = sizeof name;
    ASSERT_EQ(d->GetName(name, &len), D3D_OK);
    EXPECT_STREQ(name, "Red");
    const GUID* type = nullptr;
    ASSERT_EQ(d->GetType(&type), D3D_OK);
    // Checking the first field of the GUID is enough here to tell that the object was typed as a
    // Material.
    EXPECT_EQ(type->Data1, 0x3D82AB4Du);
    d->Release();
    ASSERT_EQ(en->GetNextDataObject(&d), D3D_OK);
    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(d->GetNextObject(&child), D3D_OK);
    EXPECT_FALSE(dova::d3dx::isReference(child));
    child->Release();
    ASSERT_EQ(d->GetNextObject(&child), D3D_OK);
    ASSERT_TRUE(dova::d3dx::isReference(child));
    IDirectXFileData* resolved = nullptr;
    ASSERT_EQ(static_cast<IDirectXFileDataReference*>(child)->Resolve(&resolved), D3D_OK);
    len = sizeof name;
    resolved->GetName(name, &len);
    EXPECT_STREQ(name, "Red");
    resolved->Release();
    child->Release();
    EXPECT_EQ(d->GetNextObject(&child), DXFILEERR_NOMOREOBJECTS);
    d->Release();
    // Red and Root were the two top-level objects, so the third request must report the end and
    // not return the nested matrix.
    EXPECT_EQ(en->GetNextDataObject(&d), DXFILEERR_NOMOREOBJECTS);
    en->Release();
    f->Release();
}

TEST(XFile, SavedTemplatesReadBack) {
    fs::path dir = tempDir();
    std::string out = (dir / "t.x").string();
    IDirectXFile* f = nullptr;
    ASSERT_EQ(DirectXFileCreate(&f), D3D_OK);
    ASSERT_EQ(f->RegisterTemplates((void*)kExt, sizeof kExt - 1), D3D_OK);
    IDirectXFileSaveObject* s = nullptr;
    ASSERT_EQ(f->CreateSaveObject(out.c_str(), DXFILEFORMAT_BINARY, &s), D3D_OK);
    // This is the id of the VertexDuplicationIndices template, which is part of the extension
    // block registered above.
    GUID dupId{0xB8D65549, 0xD7C9, 0x4995, {0x89, 0xCF, 0x53, 0xA9, 0xA8, 0xB0, 0x31, 0xE3}};
    const GUID* ids[] = {&dupId};
    EXPECT_EQ(s->SaveTemplates(1, ids), D3D_OK);
    // An id that no registered template carries must give DXFILEERR_NOTEMPLATE, while the template
    // saved before it stays in the file.
    GUID unknown{1, 2, 3, {4}};
    const GUID* bad[] = {&unknown};
    EXPECT_EQ(s->SaveTemplates(1, bad), DXFILEERR_NOTEMPLATE);
    s->Release();
    f->Release();
    std::vector<uint8_t> bytes = readAll(out);
    IDirectXFile* g = nullptr;
    ASSERT_EQ(DirectXFileCreate(&g), D3D_OK);
    // The saved file has its own header, so it can be registered as a template block as it is. The
    // second interface gets no other templates, so what it knows of VertexDuplicationIndices comes
    // from this file.
    EXPECT_EQ(g->RegisterTemplates(bytes.data(), DWORD(bytes.size())), D3D_OK);
    // A data object of that template now reads.
    std::string text = "xof 0303txt 0032\nVertexDuplicationIndices { 2; 1; 0, 0; }\n";
    DXFILELOADMEMORY mem{(void*)text.data(), DWORD(text.size())};
    IDirectXFileEnumObject* en = nullptr;
    EXPECT_EQ(g->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en), D3D_OK);
    if (en) en->Release();
    g->Release();
    fs::remove_all(dir);
}
