// Device state: transforms, viewport, material, lights, render, texture-stage and sampler
// states, state blocks, textures, streams and indices.
#include <algorithm>
#include <cstring>

#include "MatrixOps.h"
#include "Objects.h"

namespace dova::d3d9impl {

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
}  // namespace

// ---- fixed-function state ----
HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    Lock lock(m_mutex);
    if (!matrix) return D3DERR_INVALIDCALL;
    // While a state block is being recorded, the setters that make this choice write into the
    // block and mark the entry in its mask, leaving the device's own state as it was. The getters
    // read m_state alone, so a value set during recording does not show up in them.
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    DWORD st = DWORD(state);
    if (st == DWORD(D3DTS_WORLD)) {
        s.world = *matrix;
        if (m_recording) m_recording->m_mask.world = true;
    } else if (st == D3DTS_VIEW) {
        s.view = *matrix;
        if (m_recording) m_recording->m_mask.view = true;
    } else if (st == D3DTS_PROJECTION) {
        s.proj = *matrix;
        if (m_recording) m_recording->m_mask.proj = true;
    } else if (st >= D3DTS_TEXTURE0 && st <= D3DTS_TEXTURE7) {
        // The eight texture transforms have consecutive state numbers from D3DTS_TEXTURE0, which
        // is 16, so the difference is the array index: D3DTS_TEXTURE2 is 18 and lands in slot 2.
        s.texTransform[st - D3DTS_TEXTURE0] = *matrix;
        if (m_recording) m_recording->m_mask.texTransform[st - D3DTS_TEXTURE0] = true;
    } else if (st > DWORD(D3DTS_WORLD) && st < 512) {
        return D3D_OK;  // further world matrices (vertex blending) are not used
    } else {
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// The world matrices above D3DTS_WORLD and below 512 read back as identity, because SetTransform
// accepts them without storing anything. Other unknown states fail and leave the output untouched.
HRESULT DeviceImpl::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    Lock lock(m_mutex);
    if (!matrix) return D3DERR_INVALIDCALL;
    DWORD st = DWORD(state);
    if (st == DWORD(D3DTS_WORLD))
        *matrix = m_state.world;
    else if (st == D3DTS_VIEW)
        *matrix = m_state.view;
    else if (st == D3DTS_PROJECTION)
        *matrix = m_state.proj;
    else if (st >= D3DTS_TEXTURE0 && st <= D3DTS_TEXTURE7)
        *matrix = m_state.texTransform[st - D3DTS_TEXTURE0];
    else if (st > DWORD(D3DTS_WORLD) && st < 512)
        *matrix = identityMatrix();
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT DeviceImpl::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    // GetTransform and SetTransform take this same mutex again, which works only because it is
    // recursive. Holding it across both keeps another thread from changing the matrix between the
    // read and the write.
    Lock lock(m_mutex);
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX cur;
    HRESULT hr = GetTransform(state, &cur);
    if (FAILED(hr)) return hr;
    // Matrix products depend on order: the caller's matrix is the first operand and the current
    // one the second. Swapping them would change the result of every chained call.
    D3DMATRIX r = multiply(*matrix, cur);
    return SetTransform(state, &r);
}

HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT9* viewport) {
    Lock lock(m_mutex);
    if (!viewport) return D3DERR_INVALIDCALL;
    // The bounds are tested only when a render target is set, and against the current target even
    // while recording. On a 640x480 target, X 600 with Width 40 passes because 640 is not greater
    // than 640, while Width 41 is refused.
    if (m_renderTarget && (viewport->Width == 0 || viewport->Height == 0 ||
                           viewport->X + viewport->Width > m_renderTarget->m_width ||
                           viewport->Y + viewport->Height > m_renderTarget->m_height))
        return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.viewport = *viewport;
        m_recording->m_mask.viewport = true;
    } else {
        m_state.viewport = *viewport;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetViewport(D3DVIEWPORT9* viewport) {
    Lock lock(m_mutex);
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = m_state.viewport;
    return D3D_OK;
}

HRESULT DeviceImpl::SetMaterial(const D3DMATERIAL9* material) {
    Lock lock(m_mutex);
    if (!material) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.material = *material;
        m_recording->m_mask.material = true;
    } else {
        m_state.material = *material;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetMaterial(D3DMATERIAL9* material) {
    Lock lock(m_mutex);
    if (!material) return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT DeviceImpl::SetLight(DWORD index, const D3DLIGHT9* light) {
    Lock lock(m_mutex);
    // The light types are consecutive (point, spot, directional), so two comparisons refuse any
    // other value. The test runs before the map is touched, so a bad light leaves no slot behind.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    if (m_recording) {
        // Subscripting creates the slot if the index is new. Only the light member is assigned, so
        // setting an existing light again keeps its enabled flag. In the mask pair, first covers
        // the light's parameters and second covers that flag.
        m_recording->m_state.lights[index].light = *light;
        m_recording->m_mask.lights[index].first = true;
    } else {
        m_state.lights[index].light = *light;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetLight(DWORD index, D3DLIGHT9* light) {
    Lock lock(m_mutex);
    // A lookup with find keeps a query from creating a slot; an index that was never set or
    // enabled must fail here.
    auto it = m_state.lights.find(index);
    if (!light || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT DeviceImpl::LightEnable(DWORD index, BOOL enable) {
    Lock lock(m_mutex);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    auto it = s.lights.find(index);
    if (it == s.lights.end()) {
        // Enabling a light that was never set makes the default light: white, directional, along +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        it = s.lights.emplace(index, slot).first;
        if (m_recording) m_recording->m_mask.lights[index].first = true;
    }
    // Any nonzero BOOL counts as on. A new slot takes its flag here too, so calling with FALSE on
    // an unknown index still creates the default light, only switched off.
    it->second.enabled = enable != 0;
    if (m_recording) m_recording->m_mask.lights[index].second = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetLightEnable(DWORD index, BOOL* enable) {
    Lock lock(m_mutex);
    // An enabled light reads back as 128, not as TRUE, so callers must test for nonzero instead of
    // comparing with 1.
    auto it = m_state.lights.find(index);
    if (!enable || it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? 128 : 0;
    return D3D_OK;
}

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    Lock lock(m_mutex);
    // Casting to DWORD turns a negative enum value into a very large one, so a single comparison
    // guards both ends of the array. The value itself is stored unchecked.
    if (DWORD(state) >= kRsCount) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.rs[state] = value;
        m_recording->m_mask.rs[state] = true;
    } else {
        m_state.rs[state] = value;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    Lock lock(m_mutex);
    if (DWORD(state) >= kRsCount || !value) return D3DERR_INVALIDCALL;
    *value = m_state.rs[state];
    return D3D_OK;
}

HRESULT DeviceImpl::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    Lock lock(m_mutex);
    if (!block || type < D3DSBT_ALL || type > D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
    auto* sb = new StateBlockImpl(this);
    sb->m_mask.setAll();
    sb->Capture();
    // The block refers to this device, so a reference is taken on the device for each block, here
    // and in BeginStateBlock.
    AddRef();
    *block = sb;
    return D3D_OK;
}

HRESULT DeviceImpl::BeginStateBlock() {
    Lock lock(m_mutex);
    // Only one recording can be open at a time; a nested begin fails and leaves the running one as
    // it is.
    if (m_recording) return D3DERR_INVALIDCALL;
    // From here until EndStateBlock, a non-null m_recording is what sends the state setters to the
    // block.
    m_recording = new StateBlockImpl(this);
    AddRef();
    return D3D_OK;
}

HRESULT DeviceImpl::EndStateBlock(IDirect3DStateBlock9** block) {
    Lock lock(m_mutex);
    // A null output pointer fails before anything changes, so the recording stays open and the
    // call can be repeated.
    if (!block || !m_recording) return D3DERR_INVALIDCALL;
    *block = m_recording;
    // The caller now owns the block, as no extra reference is added. Clearing the pointer sends
    // the setters back to the device state; the recorded values have not been applied to it.
    m_recording = nullptr;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    Lock lock(m_mutex);
    if (stage >= kStages || !texture) return D3DERR_INVALIDCALL;
    *texture = m_state.textures[stage];
    // The caller gets a public reference of its own and must release it. An empty stage gives a
    // null pointer and still succeeds.
    if (*texture) m_state.textures[stage]->addRefPublic();
    return D3D_OK;
}

HRESULT DeviceImpl::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    Lock lock(m_mutex);
    if (stage >= kStages) return D3DERR_INVALIDCALL;
    TextureImpl* t = asTexture(texture);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    // The new texture is held before the old one is let go. If both are the same object, releasing
    // first could drop its last reference and leave a dead pointer in the stage.
    if (t) t->addInternal();
    if (s.textures[stage]) s.textures[stage]->releaseInternal();
    s.textures[stage] = t;
    // The mask is marked for a null texture as well, so that unbinding a stage is recorded like
    // any other change.
    if (m_recording) m_recording->m_mask.textures[stage] = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    Lock lock(m_mutex);
    if (stage >= kStages || DWORD(type) >= kTssCount || !value) return D3DERR_INVALIDCALL;
    *value = m_state.tss[stage][type];
    return D3D_OK;
}

HRESULT DeviceImpl::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Lock lock(m_mutex);
    if (stage >= kStages || DWORD(type) >= kTssCount) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.tss[stage][type] = value;
        m_recording->m_mask.tss[stage][type] = true;
    } else {
        m_state.tss[stage][type] = value;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    Lock lock(m_mutex);
    if (sampler >= kStages || DWORD(type) >= kSampCount || !value) return D3DERR_INVALIDCALL;
    *value = m_state.samp[sampler][type];
    return D3D_OK;
}

HRESULT DeviceImpl::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    Lock lock(m_mutex);
    // Samplers share the kStages limit with the texture stages, so a sampler number at or above it
    // is refused before the arrays are indexed.
    if (sampler >= kStages || DWORD(type) >= kSampCount) return D3DERR_INVALIDCALL;
    if (m_recording) {
        m_recording->m_state.samp[sampler][type] = value;
        m_recording->m_mask.samp[sampler][type] = true;
    } else {
        m_state.samp[sampler][type] = value;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::SetSoftwareVertexProcessing(BOOL software) {
    Lock lock(m_mutex);
    // Only a mixed device switches; a software device always is, a hardware one never.
    if (m_flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        // This mode is not part of DeviceState, so it changes at once even while a state block is
        // being recorded.
        m_softwareVP = software != 0;
        return D3D_OK;
    }
    if (m_flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) return software ? D3D_OK : D3DERR_INVALIDCALL;
    return software ? D3DERR_INVALIDCALL : D3D_OK;
}

BOOL DeviceImpl::GetSoftwareVertexProcessing() {
    Lock lock(m_mutex);
    return m_softwareVP ? TRUE : FALSE;
}

HRESULT DeviceImpl::SetFVF(DWORD fvf) {
    Lock lock(m_mutex);
    if (m_recording) {
        m_recording->m_state.fvf = fvf;
        m_recording->m_mask.fvf = true;
    } else {
        m_state.fvf = fvf;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetFVF(DWORD* fvf) {
    Lock lock(m_mutex);
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_state.fvf;
    return D3D_OK;
}

HRESULT DeviceImpl::SetVertexShader(IDirect3DVertexShader9* shader) {
    // No shader object can be bound: null succeeds as a request for no shader, anything else
    // fails. The matching getter therefore always hands out null, and neither needs the lock as no
    // state is touched. The pixel shader pair works the same way.
    return shader ? D3DERR_INVALIDCALL : D3D_OK;
}
HRESULT DeviceImpl::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    return D3D_OK;
}
HRESULT DeviceImpl::SetPixelShader(IDirect3DPixelShader9* shader) {
    return shader ? D3DERR_INVALIDCALL : D3D_OK;
}
HRESULT DeviceImpl::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    return D3D_OK;
}

HRESULT DeviceImpl::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    Lock lock(m_mutex);
    // Vertices come from a single stream, in line with the MaxStreams of 1 that fillCaps reports.
    if (stream != 0) return D3DERR_INVALIDCALL;
    // The static cast does no check at run time; the buffer must be one of this implementation's
    // own objects.
    auto* b = static_cast<VertexBufferImpl*>(buffer);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    // As in SetTexture, the new buffer is held before the old one is released, so binding the same
    // buffer again, perhaps with another offset, cannot destroy it.
    if (b) b->addInternal();
    if (s.stream) s.stream->releaseInternal();
    s.stream = b;
    s.streamOffset = offset;
    s.streamStride = stride;
    // One mask flag stands for buffer, offset and stride together; they are always recorded as a
    // set.
    if (m_recording) m_recording->m_mask.stream = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                    UINT* stride) {
    Lock lock(m_mutex);
    if (stream != 0 || !buffer) return D3DERR_INVALIDCALL;
    *buffer = m_state.stream;
    if (m_state.stream) m_state.stream->addRefPublic();
    // Offset and stride are optional outputs, while the buffer pointer is required. The returned
    // buffer carries a public reference for the caller to release.
    if (offset) *offset = m_state.streamOffset;
    if (stride) *stride = m_state.streamStride;
    return D3D_OK;
}

HRESULT DeviceImpl::SetIndices(IDirect3DIndexBuffer9* indices) {
    Lock lock(m_mutex);
    auto* b = static_cast<IndexBufferImpl*>(indices);
    DeviceState& s = m_recording ? m_recording->m_state : m_state;
    // The hold comes before the release here too, for the case where the same index buffer is set
    // twice.
    if (b) b->addInternal();
    if (s.indices) s.indices->releaseInternal();
    s.indices = b;
    if (m_recording) m_recording->m_mask.indices = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetIndices(IDirect3DIndexBuffer9** indices) {
    Lock lock(m_mutex);
    if (!indices) return D3DERR_INVALIDCALL;
    *indices = m_state.indices;
    if (m_state.indices) m_state.indices->addRefPublic();
    return D3D_OK;
}

void DeviceImpl::setEffectProgram(const EffectVertexProgram& program) {
    // The program goes straight to the device even during a recording; it is not routed through
    // the state block.
    Lock lock(m_mutex);
    m_effect = program;
}

}  // namespace dova::d3d9impl
