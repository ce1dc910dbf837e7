// Truncated and mutated files through every reader: each load either succeeds
// or fails cleanly, never crashes, hangs or leaks (run under ASan too).
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "d3d9/XFile.h"

using namespace xtest;

namespace {

// Loads the bytes through the hierarchy loader and the file interface; every frame and
// container handed out must come back.
void loadBoth(const std::string& bytes) {
    {
        // The inner scope ends the hierarchy's life, animation controller included, before the
        // file interface gets the same bytes.
        Loaded h;
        if (h.fromMemory(bytes)) {
            ASSERT_NE(h.root, nullptr);
            D3DXVECTOR3 c;
            float r;
            D3DXFrameCalculateBoundingSphere(h.root, &c, &r);
            if (h.anim) h.anim->AdvanceTime(0.1, nullptr);
        } else {
            // A failed load must not hand out a partial tree.
            ASSERT_EQ(h.root, nullptr);
        }
        ID3DXAllocateHierarchy* a = &h.alloc;
        (void)a;
        // Destroying the tree here rather than in the destructor lets the counters be checked
        // while the allocator still exists. Clearing the pointer keeps the destructor from
        // destroying the tree again.
        if (h.root) {
            D3DXFrameDestroy(h.root, &h.alloc);
            h.root = nullptr;
        }
        ASSERT_EQ(h.alloc.liveFrames, 0);
        ASSERT_EQ(h.alloc.liveContainers, 0);
    }
    IDirectXFile* f = nullptr;
    ASSERT_EQ(DirectXFileCreate(&f), D3D_OK);
    f->RegisterTemplates((void*)D3DRM_XTEMPLATES, D3DRM_XTEMPLATE_BYTES);
    DXFILELOADMEMORY mem{(void*)bytes.data(), DWORD(bytes.size())};
    IDirectXFileEnumObject* en = nullptr;
    if (SUCCEEDED(f->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en))) {
        IDirectXFileData* d;
        while (SUCCEEDED(en->GetNextDataObject(&d))) d->Release();
        en->Release();
    }
    // The same bytes also go through the template parser. Its result is ignored because success
    // and failure are both acceptable.
    f->RegisterTemplates((void*)bytes.data(), DWORD(bytes.size()));
    f->Release();
}

class Fuzz : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Fuzz, TruncatedFilesFailCleanly) {
    std::vector<uint8_t> b = readAll(fixture(GetParam()));
    ASSERT_FALSE(b.empty());
    std::string full(b.begin(), b.end());
    // Every cut in the first 400 bytes, then cuts spread over the rest.
    for (size_t n = 0; n < full.size(); n += (n < 400 ? 1 : full.size() / 150 + 1)) {
        SCOPED_TRACE(n);
        loadBoth(full.substr(0, n));
        // A fatal assertion inside loadBoth returns from that helper alone, so the loop has to
        // stop itself.
        if (HasFatalFailure()) return;
    }
}

TEST_P(Fuzz, MutatedFilesFailCleanly) {
    std::vector<uint8_t> b = readAll(fixture(GetParam()));
    ASSERT_FALSE(b.empty());
    // The fixed seed makes the rounds repeatable, so the traced round number is enough to find a
    // failing input again.
    std::mt19937 rng(1234);
    const uint8_t interesting[] = {0x00, 0xFF, 0x7F, 0x80, '{', '}',  ';',  ',',
                                   '"',  '9',  '-',  '.',  'e', 0x01, 0x06, 0x07};
    for (int round = 0; round < 300; ++round) {
        std::string m(b.begin(), b.end());
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // Edits start after the 16-byte header, so the signature and encoding survive and the
            // damage reaches the deeper readers. Three earlier erasures can remove 24 bytes, so a
            // fixture needs more than 40 for the modulus to stay valid.
            size_t at = 16 + rng() % (m.size() - 16);
            switch (rng() % 4) {
                case 0:
                    m[at] = char(interesting[rng() % sizeof interesting]);
                    break;
                case 1:
                    m[at] = char(rng());
                    break;
                case 2:
                    m.erase(at, 1 + rng() % 8);
                    break;
                default:  // a large count where a DWORD sits
                    // The bytes FF FF xx 7F read as a little-endian 0x7FxxFFFF, over two billion
                    // yet positive as a signed number. Near the end of the data this edit is
                    // skipped.
                    if (at + 4 <= m.size()) {
                        m[at] = char(0xFF);
                        m[at + 1] = char(0xFF);
                        m[at + 2] = char(rng());
                        m[at + 3] = char(0x7F);
                    }
            }
        }
        SCOPED_TRACE(round);
        loadBoth(m);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, Fuzz,
                         ::testing::Values("head.x", "head_bin.x", "head_bzip.x", "head_tzip.x"),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so
                             // "head_bin.x" becomes "head_bin_x".
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '.') c = '_';
                             return n;
                         });
