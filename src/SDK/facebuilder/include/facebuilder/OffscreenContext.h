// One off-screen OpenGL context (OSMesa) with its colour buffer: RGBA or RGB,
// a 32-bit depth buffer, no stencil or accumulation, rows bottom-up as OpenGL
// writes them. The context is current on the calling thread only.
// Before the buffer is freed or the context destroyed, drawing is finished and
// no context is left current (freeing the bound buffer or destroying the
// current context crashes Mesa).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace facebuilder {

class OffscreenContext {
public:
    static constexpr int kMaxSide = 16384;  // OSMesa's largest buffer here

    OffscreenContext() = default;
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;
    ~OffscreenContext() { Destroy(); }

    // format 0 RGBA, 1 RGB. Prints "OSMesaCreateContext failed!\n" on failure.
    bool Create(int format = 0);
    // Allocates width x height x 4 bytes and makes the context current on them.
    // Prints "OSMesaMakeCurrent failed!\n" on failure.
    bool MakeCurrent(int width, int height);
    void Destroy();
    // Finishes drawing and leaves no context current; the context and buffer stay.
    void Release();

    // The face builder's context, made by the first build and kept for the process (making
    // one costs more than a tenth of a build). lock is set to hold it while the caller draws;
    // the caller creates it when it is not Valid and Releases it before unlocking.
    static OffscreenContext& Shared(std::unique_lock<std::mutex>& lock);

    bool Valid() const { return m_context != nullptr; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    uint8_t* Buffer() { return m_buffer.data(); }
    const std::vector<uint8_t>& Pixels() const { return m_buffer; }

private:
    void release();
    void* m_context = nullptr;
    std::vector<uint8_t> m_buffer;
    int m_width = 0, m_height = 0;
    bool m_current = false;
};

}  // namespace facebuilder
