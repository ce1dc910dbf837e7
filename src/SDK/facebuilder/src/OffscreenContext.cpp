/*
 * Owns a software OpenGL context from OSMesa together with the memory it draws into, so pictures
 * can be rendered without a window. Create() comes first, then MakeCurrent() with the picture
 * size, then the GL calls; Release() or Destroy() ends the drawing. Shared() hands out one
 * instance for the whole process, guarded by a lock the caller keeps.
 */
#include "facebuilder/OffscreenContext.h"

#include <GL/osmesa.h>

#include <cstdio>

namespace facebuilder {

bool OffscreenContext::Create(int format) {
    Destroy();
    constexpr int kDepthBits = 32;
    m_context = OSMesaCreateContextExt(format == 1 ? OSMESA_RGB : OSMESA_RGBA, kDepthBits, 0, 0, nullptr);
    if (!m_context) {
        std::printf("OSMesaCreateContext failed!\n");
        return false;
    }
    return true;
}

OffscreenContext& OffscreenContext::Shared(std::unique_lock<std::mutex>& lock) {
    static std::mutex mutex;
    // Never destroyed: Mesa's own statics may be gone by the time a static destructor would run.
    static OffscreenContext* const shared = new OffscreenContext;
    // The caller must keep this lock for as long as it uses the context, and must not already hold
    // the mutex on entry.
    lock = std::unique_lock<std::mutex>(mutex);
    return *shared;
}

void OffscreenContext::Release() {
    release();
}

void OffscreenContext::release() {
    if (m_current) {
        // Pending drawing has to land in m_buffer before the context lets go of it.
        glFinish();
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        m_current = false;
    }
}

bool OffscreenContext::MakeCurrent(int width, int height) {
    // Detach first: the buffer may be freed or moved below while Mesa still points at it.
    release();
    m_width = m_height = 0;
    if (!m_context || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        std::printf("OSMesaMakeCurrent failed!\n");
        return false;
    }
    // A buffer of the same size is cleared in place.
    m_buffer.assign(static_cast<size_t>(width) * height * 4, 0);
    if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(m_context), m_buffer.data(), GL_UNSIGNED_BYTE, width,
                           height)) {
        m_buffer.clear();
        std::printf("OSMesaMakeCurrent failed!\n");
        return false;
    }
    m_current = true;
    m_width = width;
    m_height = height;
    return true;
}

void OffscreenContext::Destroy() {
    release();
    if (m_context) {
        OSMesaDestroyContext(static_cast<OSMesaContext>(m_context));
        m_context = nullptr;
    }
    m_buffer.clear();
    m_width = m_height = 0;
}

}  // namespace facebuilder
