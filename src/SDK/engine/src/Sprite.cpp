/*
 * Draws a picture as a textured Direct3D 9 quad, either placed in the scene or filling the view.
 * Scene sprites have their own vertex buffer, picker and arcball and rebuild their world matrix on
 * each render; full-view sprites use the caller's quad or a cropped one. New pixels go into a
 * staging texture, and the next render trades it for the display texture. The engine lock guards
 * that exchange, and a flag tells whether a new frame is waiting.
 */
#include "engine/Sprite.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "SpriteRows.h"
#include "engine/FillCrop.h"
#include "engine/ViewWnd.h"

namespace {

// The output must be a different array from both inputs, since its first elements are written
// while the inputs are still being read.
void cross(float* out, const float* a, const float* b) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
float dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Möller-Trumbore: only whether the ray meets triangle (a, b, d).
bool hitsTriangle(const float* origin, const float* dir, const float* a, const float* b, const float* d) {
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    float p[3];
    cross(p, dir, e2);
    // The sign of det tells which side of the triangle the ray comes from. For a negative one, t
    // and det are both negated, so triangles are hit from either side.
    float det = dot(e1, p);
    float t[3];
    if (det > 0) {
        for (int i = 0; i < 3; ++i) t[i] = origin[i] - a[i];
    } else {
        for (int i = 0; i < 3; ++i) t[i] = a[i] - origin[i];
        det = -det;
    }
    // A tiny det means the ray runs nearly parallel to the triangle or the triangle has almost no
    // area.
    if (det < 0.0001f) return false;
    // Both u and v stay multiplied by det and are compared with det instead of 1, which saves a
    // division.
    const float u = dot(t, p);
    if (u < 0 || u > det) return false;
    float q[3];
    cross(q, t, e1);
    const float v = dot(dir, q);
    if (v < 0 || u + v > det) return false;
    return true;
}

void setBlendStates(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // With the greater-or-equal test, pixels of alpha 0 and 1 are dropped and those from 2 up are
    // blended.
    d->SetRenderState(D3DRS_ALPHAREF, 2);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
}

// Only the switches are turned off. The factors and the alpha reference stay on the device, which
// is harmless here because setBlendStates sets them all again.
void clearBlendStates(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
}

}  // namespace

CSprite::CSprite(int layer, int id, int width, int height, int bitsPerPixel, bool fullView,
                 IDirect3DDevice9* device)
    : m_id(id),
      m_width(width),
      m_height(height),
      m_layer(layer),
      m_bitsPerPixel(bitsPerPixel),
      m_device(device) {
    D3DXMatrixIdentity(&m_world);
    // The textures have four bytes per pixel whatever bitsPerPixel says; setSprite widens
    // three-byte input.
    m_format = D3DFMT_A8R8G8B8;
    if (m_device && width > 0 && height > 0) {
        // Both in one pool, so that a new frame is shown by trading the two, not by copying it.
        if (SUCCEEDED(D3DXCreateTexture(m_device, width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &m_stagingTexture)))
            if (FAILED(D3DXCreateTexture(m_device, width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         &m_displayTexture)))
                m_displayTexture = nullptr;
    }
    if (!fullView) createSceneParts();
}

CSprite::CSprite(int layer, int id, const char* file, bool fullView, IDirect3DDevice9* device)
    : m_id(id), m_layer(layer), m_device(device) {
    D3DXMatrixIdentity(&m_world);
    // Loading comes first because it sets the width and height from which createSceneParts makes
    // the quad. No staging texture is made, so render shows the loaded picture directly.
    loadFromFile(file);
    if (!fullView) createSceneParts();
}

CSprite::~CSprite() {
    // The device is not released with the textures and buffer, because the constructors took no
    // reference to it.
    CEngineLock lock(m_lock);
    if (m_stagingTexture) m_stagingTexture->Release();
    if (m_quadBuffer) m_quadBuffer->Release();
    if (m_displayTexture) m_displayTexture->Release();
    m_stagingTexture = m_displayTexture = nullptr;
    m_quadBuffer = nullptr;
    m_corners.reset();
    m_picker.reset();
    m_arcball.reset();
}

// Overwrites m_displayTexture without releasing it, so it must be null on entry; loadTexture sees
// to that. On failure the size and texture members stay unchanged.
bool CSprite::loadFromFile(const char* file) {
    if (!m_device || !file) return false;
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileA(file, &info))) return false;
    IDirect3DTexture9* tex = nullptr;
    // The image's own size is passed so that it is not rescaled. The colour key 0xFF000000 makes
    // D3DX turn opaque black pixels transparent.
    if (FAILED(D3DXCreateTextureFromFileExA(m_device, file, info.Width, info.Height, 1, 0, D3DFMT_A8R8G8B8,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0xFF000000, &info,
                                            nullptr, &tex)) ||
        !tex)
        return false;
    m_width = static_cast<int>(info.Width);
    m_height = static_cast<int>(info.Height);
    m_displayTexture = tex;
    return true;
}

void CSprite::createSceneParts() {
    // Made before anything can fail, so a picker marks a scene sprite even when its quad is
    // missing; render relies on this.
    m_picker = std::make_unique<CMousePicker>(this);
    m_arcball = std::make_unique<CArcBall>();
    if (!m_device) return;
    if (FAILED(m_device->CreateVertexBuffer(4 * sizeof(SpriteVertex), 0, SPRITE_FVF, D3DPOOL_MANAGED,
                                            &m_quadBuffer, nullptr)) ||
        !m_quadBuffer) {
        m_quadBuffer = nullptr;
        return;
    }
    m_device->SetStreamSource(0, m_quadBuffer, 0, sizeof(SpriteVertex));
    m_device->SetFVF(SPRITE_FVF);
    void* p = nullptr;
    if (FAILED(m_quadBuffer->Lock(0, 0, &p, 0)) || !p) return;
    const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
    // The top left corner is the origin and y grows upwards, so a 200 by 100 picture spans (0, 0)
    // to (200, -100). The colour is white, leaving the texture's colours as they are.
    const SpriteVertex v[4] = {{0, 0, 0, 0xFFFFFFFF, 0, 0},
                               {w, 0, 0, 0xFFFFFFFF, 1, 0},
                               {w, -h, 0, 0xFFFFFFFF, 1, 1},
                               {0, -h, 0, 0xFFFFFFFF, 0, 1}};
    std::memcpy(p, v, sizeof(v));
    // A copy of the four corners, three floats each, lets intersect work without locking the
    // vertex buffer. If the lock above fails there is no copy, and the sprite cannot be hit.
    m_corners = std::make_unique<float[]>(12);
    for (int i = 0; i < 4; ++i) {
        m_corners[i * 3] = v[i].x;
        m_corners[i * 3 + 1] = v[i].y;
        m_corners[i * 3 + 2] = v[i].z;
    }
    m_quadBuffer->Unlock();
}

// The ray must be in the sprite's own space, as the corners are stored before any world matrix.
// The two triangles share the diagonal from corner 0 to corner 2; their opposite winding does not
// matter, since hitsTriangle accepts both sides.
bool CSprite::intersect(const float* origin, const float* direction) {
    if (!m_corners || !origin || !direction) return false;
    const float* c = m_corners.get();
    if (hitsTriangle(origin, direction, c, c + 3, c + 6)) return true;
    return hitsTriangle(origin, direction, c, c + 9, c + 6);
}

// Fills the staging texture with one frame. Data with another pixel depth, or whose size fits
// neither row layout, is ignored and the earlier picture stays.
void CSprite::setSprite(const unsigned char* data, DWORD size, bool topDown) {
    CEngineLock lock(m_lock);
    if (!m_stagingTexture || !data || size == 0) return;
    const int bytes = m_bitsPerPixel / 8;
    if (bytes != 3 && bytes != 4) return;
    // Rows come packed (camera frames, the graphics manager's pixel buffers) or padded to 4 bytes
    // as in a device-independent bitmap; the size tells which, as the two differ whenever the
    // padding is not empty.
    const std::size_t packed = static_cast<std::size_t>(bytes) * m_width;
    // Rounds up to a multiple of 4. A width of 5 with 3 bytes per pixel gives 15 packed and 16
    // padded; with 10 rows, a size of 150 means packed and 160 padded.
    const std::size_t padded = (packed + 3) & ~static_cast<std::size_t>(3);
    const std::size_t rows = static_cast<std::size_t>(m_height);
    std::size_t stride = 0;
    if (static_cast<std::size_t>(size) == packed * rows)
        stride = packed;
    else if (static_cast<std::size_t>(size) == padded * rows)
        stride = padded;
    else
        return;
    D3DLOCKED_RECT lr{};
    if (FAILED(m_stagingTexture->LockRect(0, &lr, nullptr, 0)) || !lr.pBits) return;
    auto* base = static_cast<unsigned char*>(lr.pBits);
    for (int r = 0; r < m_height; ++r) {
        const unsigned char* src = data + stride * r;
        // Bottom-up data is turned over: source row 0 goes to the last texture row. Rows are
        // placed by the locked pitch, which may be larger than width times 4.
        unsigned char* dst = base + static_cast<std::size_t>(lr.Pitch) * (topDown ? r : m_height - 1 - r);
        if (bytes == 3) {
            dova::engine::bgrRowToBgra(src, m_width, dst);
        } else {
            std::memcpy(dst, src, static_cast<std::size_t>(m_width) * 4);
        }
    }
    m_stagingTexture->UnlockRect(0);
    // Set under the lock once all rows are written, so the render side cannot take a half-filled
    // frame.
    m_frameWaiting = true;
}

// Returns true when the display texture is fit to draw, also when no new frame was waiting. False
// makes render skip the sprite.
bool CSprite::copyStagingToDisplay() {
    CEngineLock lock(m_lock);
    if (!m_stagingTexture || !m_displayTexture) return false;
    // The display texture already shows the last frame until another one is set.
    if (!m_frameWaiting) return true;
    m_frameWaiting = false;
    D3DSURFACE_DESC sd{}, dd{};
    m_stagingTexture->GetLevelDesc(0, &sd);
    m_displayTexture->GetLevelDesc(0, &dd);
    // Only textures alike in size, format and pool may trade places, since each then has to do the
    // other's job.
    if (sd.Width == dd.Width && sd.Height == dd.Height && sd.Format == dd.Format && sd.Pool == dd.Pool) {
        // The next frame is written whole into the texture shown until now.
        std::swap(m_stagingTexture, m_displayTexture);
        return true;
    }
    D3DLOCKED_RECT src{}, dst{};
    if (FAILED(m_stagingTexture->LockRect(0, &src, nullptr, D3DLOCK_READONLY))) return false;
    if (FAILED(m_displayTexture->LockRect(0, &dst, nullptr, 0))) {
        // The staging texture must not stay locked, or the next setSprite could not lock it.
        m_stagingTexture->UnlockRect(0);
        return false;
    }
    // Copy row by row in case pitches differ.
    const UINT rows = std::min(sd.Height, dd.Height);
    // The smaller width and height bound the copy, so neither texture is read or written beyond
    // its edge; 4 is the bytes per pixel.
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(sd.Width, dd.Width)) * 4;
    for (UINT y = 0; y < rows; ++y)
        std::memcpy(static_cast<unsigned char*>(dst.pBits) + static_cast<std::size_t>(dst.Pitch) * y,
                    static_cast<const unsigned char*>(src.pBits) + static_cast<std::size_t>(src.Pitch) * y,
                    rowBytes);
    m_displayTexture->UnlockRect(0);
    m_stagingTexture->UnlockRect(0);
    return true;
}

bool CSprite::loadTexture(const char* file) {
    // The old picture is dropped before loading, so after a failed load there is no display
    // texture and render draws nothing.
    if (m_displayTexture) {
        m_displayTexture->Release();
        m_displayTexture = nullptr;
    }
    if (!loadFromFile(file)) return false;
    if (m_stagingTexture) {
        // A sprite made by size keeps copying its staging texture into the display texture;
        // give it a staging texture of the new size that holds the loaded image, so that
        // copy neither overruns nor wipes the picture.
        CEngineLock lock(m_lock);
        m_stagingTexture->Release();
        m_stagingTexture = nullptr;
        // A waiting frame went away with the old staging texture, so there is nothing left to show
        // from it.
        m_frameWaiting = false;
        if (SUCCEEDED(D3DXCreateTexture(m_device, m_width, m_height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &m_stagingTexture)) &&
            m_stagingTexture) {
            D3DLOCKED_RECT s{}, d{};
            if (SUCCEEDED(m_displayTexture->LockRect(0, &s, nullptr, D3DLOCK_READONLY))) {
                if (SUCCEEDED(m_stagingTexture->LockRect(0, &d, nullptr, 0))) {
                    for (int y = 0; y < m_height; ++y)
                        std::memcpy(
                            static_cast<unsigned char*>(d.pBits) + static_cast<std::size_t>(d.Pitch) * y,
                            static_cast<const unsigned char*>(s.pBits) +
                                static_cast<std::size_t>(s.Pitch) * y,
                            static_cast<std::size_t>(m_width) * 4);
                    m_stagingTexture->UnlockRect(0);
                }
                m_displayTexture->UnlockRect(0);
            }
        } else {
            // Without a staging texture, render skips the exchange and keeps showing the loaded
            // image, and setSprite ignores new frames.
            m_stagingTexture = nullptr;
        }
    }
    return true;
}

void CSprite::setPosition(float x, float y, float z) {
    m_positionX = x;
    m_positionY = y;
    m_positionZ = z;
}

// Only the third argument counts. The factor is 1/150, so the scale equals z at a depth offset of
// 0 and doubles at 150. The offset is read now, so a later change of it needs another call.
void CSprite::setScale(float, float, float z) {
    const float s = (m_depthOffset + 150.f) * z * 0.006666667f;
    m_scaleX = s;
    m_scaleY = s;
}

// Takes degrees and stores radians: 90 becomes about 1.5708.
void CSprite::setRotation(float x, float y, float z) {
    m_rotationX = x * 0.017453292f;
    m_rotationY = y * 0.017453292f;
    m_rotationZ = z * 0.017453292f;
}

void CSprite::updateWorldMatrix() {
    D3DXMATRIX rotation, centring, scaling, placing;
    D3DXMatrixRotationYawPitchRoll(&rotation, m_rotationY, m_rotationX, m_rotationZ);
    if (m_arcball) {
        rotation = rotation * m_arcball->refreshRotationMatrix();
    }
    // Moves the picture's centre to the origin, so that scaling and rotation act about the middle
    // and not the top left corner. The halves are whole numbers: a width of 5 shifts by -2.
    D3DXMatrixTranslation(&centring, static_cast<float>(-(m_width / 2)), static_cast<float>(m_height / 2), 0);
    D3DXMatrixScaling(&scaling, m_scaleX, m_scaleY, m_scaleZ);
    D3DXMatrixTranslation(&placing, m_positionX, m_positionY, m_depthOffset + m_positionZ);
    // Applied from left to right: centre, scale, turn, place. The arcball's pan comes after these,
    // so it is not scaled or turned.
    m_world = centring * scaling * rotation * placing;
    if (m_arcball) m_world = m_world * m_arcball->translation;
    // The picker gets the same matrix that render draws with, so picking follows the visible quad.
    if (m_picker) m_picker->setWorld(m_world);
}

void CSprite::render(IDirect3DVertexBuffer9* fullViewQuad, double shownAspect) {
    if (!m_device || !m_displayTexture) return;
    // The exchange comes before m_displayTexture is bound, because it may replace that pointer.
    if (m_stagingTexture && !copyStagingToDisplay()) return;
    IDirect3DDevice9* d = m_device;
    if (m_quadBuffer) {
        updateWorldMatrix();
        d->SetTransform(D3DTS_WORLD, &m_world);
        // The vertices carry a colour but no normal, so lighting would have nothing to work with.
        // It is turned on again after the draw.
        d->SetRenderState(D3DRS_LIGHTING, FALSE);
        setBlendStates(d);
        d->SetTexture(0, m_displayTexture);
        d->SetFVF(SPRITE_FVF);
        d->SetStreamSource(0, m_quadBuffer, 0, sizeof(SpriteVertex));
        d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
        // Unbinds the texture, which may become the staging texture at the next exchange and be
        // written to.
        d->SetTexture(0, nullptr);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        clearBlendStates(d);
        return;
    }
    if (m_picker) return;  // a scene sprite whose quad could not be made draws nothing
    if (!fullViewQuad) return;
    setBlendStates(d);
    d->SetTexture(0, m_displayTexture);
    // With depth off, the full-view picture neither tests nor writes depth, so things drawn later
    // are not hidden by it.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // A picture of another shape than the view as it is seen fills it and is cut at two sides,
    // never stretched.
    const double aspect =
        shownAspect > 0 || m_viewHeight <= 0 ? shownAspect : double(m_viewWidth) / m_viewHeight;
    const dova::engine::FillCrop crop = dova::engine::fillCrop(m_width, m_height, aspect, 1.0);
    // Own vertices are needed only when something is cut off and the view size is known; otherwise
    // the caller's quad shows the whole picture.
    if (m_viewWidth > 0 && m_viewHeight > 0 && (crop.width < m_width || crop.height < m_height)) {
        const float W = static_cast<float>(m_viewWidth), H = static_cast<float>(m_viewHeight);
        // The crop is in picture pixels, texture coordinates run from 0 to 1. For a picture 400
        // wide, x0 of 50 and a width of 300 give u0 = 0.125 and u1 = 0.875.
        const float u0 = static_cast<float>(crop.x0 / m_width);
        const float u1 = static_cast<float>((crop.x0 + crop.width) / m_width);
        const float v0 = static_cast<float>(crop.y0 / m_height);
        const float v1 = static_cast<float>((crop.y0 + crop.height) / m_height);
        // Positions are already in screen pixels. Direct3D 9 puts pixel centres at whole numbers,
        // so the shift by half a pixel lines texels up with pixels.
        const QuadVertex v[4] = {{W - 0.5f, -0.5f, 0.5f, 1, u1, v0},
                                 {W - 0.5f, H - 0.5f, 0.5f, 1, u1, v1},
                                 {-0.5f, -0.5f, 0.5f, 1, u0, v0},
                                 {-0.5f, H - 0.5f, 0.5f, 1, u0, v1}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(QuadVertex));
    } else {
        // 24 bytes are four position floats and two texture floats, as the vertex format set above
        // requires.
        d->SetStreamSource(0, fullViewQuad, 0, 24);
        d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    }
    d->SetTexture(0, nullptr);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    clearBlendStates(d);
}

void CSprite::handleMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_picker) return;
    // The picker must go first, as it decides picked, which lets the message through to the
    // arcball. Full-view sprites have no picker and ignore the mouse.
    m_picker->processMessage(window, message, wParam, lParam);
    if (m_picker->picked && m_arcball) m_arcball->processMessage(window, message, wParam, lParam);
}

void CSprite::setDragDistance(float cameraZ) {
    // Measured from the set position alone, without the depth offset: z of 10 and a camera at -90
    // give 100.
    if (m_arcball) m_arcball->dragDistance = std::fabs(m_positionZ - cameraZ);
}

void CSprite::setViewSize(int width, int height) {
    // Stored for full-view sprites too, because render needs the view size to crop the picture.
    m_viewWidth = width;
    m_viewHeight = height;
    if (m_picker) m_picker->setSize(width, height);
    if (m_arcball) m_arcball->setSize(width, height);
}

void CSprite::setWindow(HWND window) {
    if (m_picker) m_picker->setWindow(window);
}

void CSprite::resetArcball() {
    // Full-view sprites have no arcball, so for them this does nothing.
    if (m_arcball) m_arcball->reset();
}

void CSprite::clearArcballPan() {
    if (!m_arcball) return;
    m_arcball->clearPan();
}
