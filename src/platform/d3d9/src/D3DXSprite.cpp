// ID3DXSprite: textured quads in pixel coordinates (or object space), batched
// between Begin and End and drawn through the device.
#include <vector>

#include "Objects.h"
#include "d3d9/RefCounted.h"
#include "d3d9/d3dx9.h"

using namespace dova::d3d9impl;

namespace {

// Vertex for screen-space sprites: positions are already in pixels, and rhw tells the device to
// skip its own transforms. The field order must match the XYZRHW, DIFFUSE, TEX1 layout that Flush
// sets, because the vertices are handed over as raw memory.
struct SpriteVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
// Vertex for D3DXSPRITE_OBJECTSPACE. With no rhw, the position still goes through the device's
// world, view and projection matrices.
struct ObjectVertex {
    float x, y, z;
    DWORD color;
    float u, v;
};

// One queued Draw. Corners run top left, top right, bottom right, bottom left of the source
// rectangle, already moved by the sprite transform. Each queued entry owns one reference on
// texture, given back by releaseQueue.
struct Quad {
    IDirect3DTexture9* texture;
    float x[4], y[4], z[4];
    float u0, v0, u1, v1;
    DWORD color;
};

// Draw does the geometry on the CPU and only queues quads; Flush turns the queue into draw calls,
// and End flushes and then restores the device state that Begin saved. m_begun guards the order:
// Draw, Flush and End fail outside a Begin/End pair.
class SpriteImpl final : public dova::d3d9::RefCounted<ID3DXSprite> {
public:
    explicit SpriteImpl(IDirect3DDevice9* device) : m_device(device) {
        m_device->AddRef();
        D3DXMatrixIdentity(&m_transform);
    }
    ~SpriteImpl() override {
        // The device is released last, since this reference may be what keeps it alive while the
        // textures and state block are let go.
        releaseQueue();
        if (m_saved) m_saved->Release();
        m_device->Release();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        if (!device) return D3DERR_INVALIDCALL;
        // The caller gets its own reference and must release it.
        m_device->AddRef();
        *device = m_device;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DXMATRIX* transform) override {
        if (!transform) return D3DERR_INVALIDCALL;
        *transform = m_transform;
        return D3D_OK;
    }
    HRESULT SetTransform(const D3DXMATRIX* transform) override {
        if (!transform) return D3DERR_INVALIDCALL;
        m_transform = *transform;
        return D3D_OK;
    }

    HRESULT Begin(DWORD flags) override {
        // Pairs do not nest: a second Begin would overwrite m_saved and lose the first state
        // block.
        if (m_begun) return D3DERR_INVALIDCALL;
        m_flags = flags;
        if (!(flags & D3DXSPRITE_DONOTSAVESTATE)) {
            // A state block of type D3DSBT_ALL captures the current state as it is created. If
            // that fails, the batch still runs and End has nothing to restore.
            if (FAILED(m_device->CreateStateBlock(D3DSBT_ALL, &m_saved))) m_saved = nullptr;
        }
        m_begun = true;
        return D3D_OK;
    }

    HRESULT Draw(IDirect3DTexture9* texture, const RECT* srcRect, const D3DXVECTOR3* center,
                 const D3DXVECTOR3* position, D3DCOLOR color) override {
        if (!m_begun || !texture) return D3DERR_INVALIDCALL;
        D3DSURFACE_DESC desc;
        // The level 0 size is needed both for the default source rectangle and for turning texels
        // into texture coordinates.
        if (FAILED(texture->GetLevelDesc(0, &desc))) return D3DERR_INVALIDCALL;
        RECT r = srcRect ? *srcRect : RECT{0, 0, LONG(desc.Width), LONG(desc.Height)};
        float w = float(r.right - r.left), h = float(r.bottom - r.top);
        float cx = center ? center->x : 0, cy = center ? center->y : 0, cz = center ? center->z : 0;
        float px = position ? position->x : 0, py = position ? position->y : 0,
              pz = position ? position->z : 0;
        Quad q;
        q.texture = texture;
        // The queue keeps its own reference, so the caller may release the texture before Flush
        // draws it.
        texture->AddRef();
        q.color = color;
        // Texels become fractions of the texture: in one 256 wide, a rectangle from 64 to 128
        // gives u0 = 0.25 and u1 = 0.5.
        q.u0 = float(r.left) / float(desc.Width);
        q.v0 = float(r.top) / float(desc.Height);
        q.u1 = float(r.right) / float(desc.Width);
        q.v1 = float(r.bottom) / float(desc.Height);
        const float lx[4] = {0, w, w, 0}, ly[4] = {0, 0, h, h};
        for (int i = 0; i < 4; ++i) {
            // The centre is the point of the sprite that lands on position. A 64x64 sprite with
            // centre (32, 32) at (100, 50) spans (68, 18) to (132, 82) before the transform.
            D3DXVECTOR3 p(lx[i] - cx + px, ly[i] - cy + py, pz - cz), t;
            // The transform is applied now rather than in Flush, so a later SetTransform affects
            // only the quads drawn after it.
            D3DXVec3TransformCoord(&t, &p, &m_transform);
            q.x[i] = t.x;
            q.y[i] = t.y;
            q.z[i] = t.z;
        }
        m_queue.push_back(q);
        return D3D_OK;
    }

    HRESULT Flush() override {
        if (!m_begun) return D3DERR_INVALIDCALL;
        if (m_queue.empty()) return D3D_OK;
        // With D3DXSPRITE_DONOTMODIFY_RENDERSTATE the caller's states stay in force, but the
        // texture and FVF are still set below.
        if (!(m_flags & D3DXSPRITE_DONOTMODIFY_RENDERSTATE)) setStates();
        const bool objectSpace = (m_flags & D3DXSPRITE_OBJECTSPACE) != 0;
        size_t i = 0;
        // Each run of neighbouring quads with the same texture becomes one draw call. Textures A,
        // A, B, A give three calls, not two: the queue order is kept, so overlapping sprites blend
        // in the order they were drawn.
        while (i < m_queue.size()) {
            size_t j = i;
            while (j < m_queue.size() && m_queue[j].texture == m_queue[i].texture) ++j;
            m_device->SetTexture(0, m_queue[i].texture);
            // Two triangles per quad, sharing the diagonal from corner 0 to corner 2.
            static const int order[6] = {0, 1, 2, 0, 2, 3};
            if (objectSpace) {
                std::vector<ObjectVertex> v;
                for (size_t k = i; k < j; ++k) {
                    const Quad& q = m_queue[k];
                    const float us[4] = {q.u0, q.u1, q.u1, q.u0}, vs[4] = {q.v0, q.v0, q.v1, q.v1};
                    for (int c : order) v.push_back({q.x[c], q.y[c], q.z[c], q.color, us[c], vs[c]});
                }
                m_device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
                // Six vertices per quad make two triangles, so 10 quads give 60 vertices and a
                // count of 20. The device reads the vertices during the call, so the local vector
                // may go afterwards.
                m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(),
                                          sizeof(ObjectVertex));
            } else {
                std::vector<SpriteVertex> v;
                for (size_t k = i; k < j; ++k) {
                    const Quad& q = m_queue[k];
                    const float us[4] = {q.u0, q.u1, q.u1, q.u0}, vs[4] = {q.v0, q.v0, q.v1, q.v1};
                    // Half-pixel shift so that texel centres land on pixel centres.
                    for (int c : order)
                        v.push_back({q.x[c] - 0.5f, q.y[c] - 0.5f, q.z[c], 1.0f, q.color, us[c], vs[c]});
                }
                m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
                m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(),
                                          sizeof(SpriteVertex));
            }
            i = j;
        }
        // The texture references are dropped only after the last run has been drawn.
        releaseQueue();
        return D3D_OK;
    }

    HRESULT End() override {
        if (!m_begun) return D3DERR_INVALIDCALL;
        // Must come before the state block is applied, or the remaining quads would be drawn with
        // the caller's states.
        Flush();
        if (m_saved) {
            m_saved->Apply();
            m_saved->Release();
            m_saved = nullptr;
        }
        m_begun = false;
        return D3D_OK;
    }

    // Drops the batch without drawing it or restoring state. The state block has to go because it
    // would otherwise outlive the device reset; a new Begin is needed afterwards.
    HRESULT OnLostDevice() override {
        releaseQueue();
        if (m_saved) {
            m_saved->Release();
            m_saved = nullptr;
        }
        m_begun = false;
        return D3D_OK;
    }
    HRESULT OnResetDevice() override { return D3D_OK; }

private:
    void setStates() {
        IDirect3DDevice9* d = m_device;
        if (m_flags & D3DXSPRITE_ALPHABLEND) {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            // With a reference of 0, GREATER rejects pixels whose alpha is exactly 0, so they
            // write neither colour nor depth.
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            d->SetRenderState(D3DRS_ALPHAREF, 0);
        } else {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        }
        d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Only object-space sprites take part in depth testing; screen-space ones are layered by
        // draw order alone.
        d->SetRenderState(D3DRS_ZENABLE, (m_flags & D3DXSPRITE_OBJECTSPACE) ? TRUE : FALSE);
        d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
        d->SetRenderState(D3DRS_FOGENABLE, FALSE);
        d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        d->SetRenderState(D3DRS_CLIPPING, TRUE);
        d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
        // Stage 0 multiplies the texture by the vertex colour, for colour and alpha alike, so
        // white leaves the texture unchanged.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        // Ends the texture cascade after stage 0, whatever the caller had set on stage 1.
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        // Clearing both shaders selects the fixed-function path, which the stage states above
        // depend on.
        d->SetVertexShader(nullptr);
        d->SetPixelShader(nullptr);
    }

    void releaseQueue() {
        for (Quad& q : m_queue) q.texture->Release();
        m_queue.clear();
    }

    IDirect3DDevice9* m_device;
    D3DXMATRIX m_transform;
    DWORD m_flags = 0;
    bool m_begun = false;
    // Owned state block, non-null only between a Begin that saved state and the matching End or
    // OnLostDevice.
    IDirect3DStateBlock9* m_saved = nullptr;
    std::vector<Quad> m_queue;
};

}  // namespace

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
    // The constructor calls AddRef on the device at once, so null has to be refused here.
    if (!device || !sprite) return D3DERR_INVALIDCALL;
    *sprite = new SpriteImpl(device);
    return D3D_OK;
}
