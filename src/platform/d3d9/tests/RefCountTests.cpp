// The one reference count of the layer's objects: an extra Release stays at 0, frees
// nothing twice, and the object can be handed out again.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "d3d9/RefCounted.h"

using dova::d3d9::RefCount;
using dova::d3d9::RefCounted;

namespace {

struct ICounted {
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual ~ICounted() = default;
};

// Counts its last releases instead of freeing itself, so extra releases can be watched.
class Watched final : public RefCounted<ICounted> {
public:
    int lastReleases = 0;

protected:
    void lastReleased() override { ++lastReleases; }
};

}  // namespace

TEST(RefCountTest, NeverGoesBelowZero) {
    struct Step {
        bool add;
        DWORD count;
        bool last;
    };
    const Step steps[] = {
        {true, 2, false},  {false, 1, false}, {false, 0, true},  // the usual life
        {false, 0, false}, {false, 0, false},                    // extra releases
        {true, 1, false},  {false, 0, true},                     // handed out again
    };
    RefCount c;
    for (const Step& s : steps) {
        bool last = false;
        const DWORD n = s.add ? c.increment() : c.decrement(last);
        EXPECT_EQ(n, s.count);
        EXPECT_EQ(last, s.last);
        EXPECT_EQ(c.value(), s.count);
    }
}

TEST(RefCountTest, ExtraReleaseReleasesOnce) {
    Watched w;
    EXPECT_EQ(w.Release(), 0u);
    EXPECT_EQ(w.Release(), 0u);
    EXPECT_EQ(w.Release(), 0u);
    EXPECT_EQ(w.lastReleases, 1);
    EXPECT_EQ(w.AddRef(), 1u);
    EXPECT_EQ(w.Release(), 0u);
    EXPECT_EQ(w.lastReleases, 2);
}

TEST(RefCountTest, ExtraReleaseOfABoundTextureKeepsTheCountsRight) {
    d3d9t::TestDevice t(8, 8);
    IDirect3DDevice9* dev = t.dev;
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    dev->SetTexture(0, tex);
    EXPECT_EQ(tex->Release(), 0u);  // the binding keeps it
    EXPECT_EQ(tex->Release(), 0u);  // one too many: nothing changes
    IDirect3DBaseTexture9* bound = nullptr;
    dev->GetTexture(0, &bound);
    EXPECT_EQ(bound, tex);
    EXPECT_EQ(dev->AddRef(), 3u);  // the test's, the handed-out texture's, this one
    dev->Release();
    EXPECT_EQ(bound->Release(), 0u);
    EXPECT_EQ(dev->AddRef(), 2u);
    dev->Release();
    dev->SetTexture(0, nullptr);  // the last binding goes: the texture is freed (no leak)
}
